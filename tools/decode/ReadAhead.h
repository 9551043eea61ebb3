#pragma once

#include "decode/MailInput.h"

#include <string>
#include <vector>

namespace decode {

// Reads the paths as readMailPath does, in the same order for the visitor, but parses
// the small message files (a Maildir's, a folder's) on worker threads, and has the
// visitor prepare them there (MailVisitor::prepare), while the visitor works on the
// caller's thread: the reading and decoding of the next messages overlaps with the
// reporting of this one. mbox files, large files and standard input are read on the
// caller's thread, as streams. At most a few dozen parsed messages wait, so memory
// stays bounded.
void readMailPathsAhead(const std::vector<std::string> &paths, MailVisitor &visitor, const MailLimits &limits = {});

}
