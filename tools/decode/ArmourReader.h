#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

// Finds the armoured lines in a message (a whole e-mail, or just the lines copied by
// hand) and returns the bytes they carry. The armoured block is the longest run of
// lines made only of armour characters (blank lines inside it are skipped); mail
// headers, prose and signatures around it are ignored. Throws DecodeError when there
// is no such run or a line of it is broken.
std::string readArmouredBytes(std::string_view message);

// The bytes of the same block with its first line, its last line, or both left off, in
// that order of trial; the ones that do not read are left out. A block of whole lines
// can be joined by a line of text that merely looks armoured (a telephone number, a row
// of dashes) right before or after it: what to try when the whole block is no order.
std::vector<std::string> readArmouredBytesWithoutEdges(std::string_view message);

// One run of armoured lines of a message: the bytes it carries, or why it does not read,
// and where it stands in the message (from its first line to its last), for
// readArmouredBytesWithoutEdges when its bytes are no order.
struct ArmouredRun {
    std::optional<std::string> bytes{};
    std::string error{};
    std::size_t lines = 0;
    std::string_view text{};
};

// Every run of armoured lines of the message, in the order they stand: a message can
// carry more than one order.
std::vector<ArmouredRun> readArmouredRuns(std::string_view message);

// Whether readArmouredBytes finds any armoured line in the message, without building
// anything: a message without one is common (the plain part beside an HTML one), and an
// exception for each costs more than reading it.
bool holdsArmouredLines(std::string_view message);

// Whether a line (its blanks trimmed) has the shape of an armoured line.
bool looksLikeArmourLine(std::string_view line);

}
