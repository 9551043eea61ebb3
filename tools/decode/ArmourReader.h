#pragma once

#include <string>
#include <string_view>

namespace decode {

// Finds the armoured lines in a message (a whole e-mail, or just the lines copied by
// hand) and returns the bytes they carry. The armoured block is the longest run of
// lines made only of armour characters (blank lines inside it are skipped); mail
// headers, prose and signatures around it are ignored. Throws DecodeError when there
// is no such run or a line of it is broken.
std::string readArmouredBytes(std::string_view message);

}
