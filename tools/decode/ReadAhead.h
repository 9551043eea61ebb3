#pragma once

#include "decode/MailInput.h"

#include <string>
#include <vector>

namespace decode {

// Reads the paths as readMailPath does, but on a thread of its own, while the visitor
// works on the caller's thread: parsing the mail and decoding the orders overlap. The
// visitor sees every message and failure in the same order as without it, and at most a
// few dozen messages wait between the two, so memory stays bounded.
void readMailPathsAhead(const std::vector<std::string> &paths, MailVisitor &visitor, const MailLimits &limits = {});

}
