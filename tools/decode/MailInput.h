#pragma once

#include "decode/MessageLimits.h"
#include "decode/MessageSource.h"
#include "decode/MessageTexts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace decode {

// Receives each message of the input, in order, or why one could not be read.
class MailVisitor {
public:
    virtual ~MailVisitor() = default;
    virtual void message(const MessageSource &source, const MessageTexts &texts) = 0;
    virtual void failure(const MessageSource &source, const std::string &reason) = 0;
    // Work on one message that needs nothing of the others, such as decoding it: a reader
    // with threads calls it on one of them, ahead of message(), for several messages at
    // once; what it leaves in texts comes with them to message().
    virtual void prepare(MessageTexts & /*texts*/) const { }
};

// Sizes past which nothing is kept in memory: a text part larger than partBytes (as
// encoded) is left out, and a message is offered as raw text too only up to rawBytes.
// An order of a megabyte of comments is well inside both.
// A message over the limits of its shape is refused before it is parsed.
struct MailLimits {
    std::size_t partBytes = 4u << 20;
    std::size_t rawBytes = 4u << 20;
    MessageLimits message{};
};

// Reads a path: "-" for standard input, a message file, an mbox file (it begins with a
// "From " line), a Maildir (its cur/ and new/), or a folder of any of these, read in
// name order. Files are read in pieces, never whole, so a mailbox of any size takes
// bounded memory. A pipe (standard input, a named pipe, a <(...) path) is copied to an
// unnamed temporary file as it comes and read from there as a file is. Devices and
// sockets are refused. A text without mail headers is offered as it stands.
void readMailPath(const std::string &path, MailVisitor &visitor, const MailLimits &limits = {});

// One file a path stands for.
struct ListedFile {
    std::string path{};
    bool regular = false; // a folder's entry found to be a regular file when listed
};

// The files a path stands for, in reading order: "-" and anything that is no folder as
// it is, folders and Maildirs walked as readMailPath walks them. Every entry of a folder
// that is not read (a link to nothing, a link loop, a device, a pipe, a socket, a
// folder that cannot be read) goes to failures, one each.
void listMailFiles(const std::string &path, const std::function<void(const ListedFile &)> &onFile,
                   MailVisitor &failures);

// Reads one listed file as readMailPath would, but only when it is one message small
// enough to be read whole, the common case that can be read apart from the others.
// Else returns false and hands nothing to the visitor.
bool readSmallMailFile(const std::string &file, MailVisitor &visitor, const MailLimits &limits = {});

// A listed file opened to be read as readSmallMailFile does, in two steps: its size is
// known before it is read.
class SmallMailFile {
public:
    // Nothing when the file is no regular file small enough to be read whole. Its type is
    // checked before it is opened, unless the listing just did.
    static std::unique_ptr<SmallMailFile> open(const ListedFile &file, const MailLimits &limits);
    ~SmallMailFile();
    SmallMailFile(const SmallMailFile &) = delete;
    SmallMailFile &operator=(const SmallMailFile &) = delete;

    std::size_t size() const { return size_; }
    // Reads its bytes and checks their shape, ahead of read(): false when it is no
    // single message.
    bool load(const MailLimits &limits);
    // What it takes in memory from its parsing until its texts are let go, once loaded.
    std::size_t cost() const { return cost_; }
    // As readSmallMailFile: false, and nothing handed on, when it is no single message.
    bool read(MailVisitor &visitor, const MailLimits &limits);

private:
    SmallMailFile(std::string file, int fd)
        : file_(std::move(file))
        , fd_(fd)
    {
    }
    std::string file_;
    int fd_;
    std::size_t size_ = 0;
    bool loaded_ = false;
    std::string bytes_{};
    std::optional<std::string> problem_{};
    std::size_t cost_ = 0;
};

// One message held in memory, from any source (a file, a mailbox on a server), read as
// every message is: refused with one failure when it is over the limits of its shape,
// else its texts handed to the visitor (its raw text among them up to rawBytes).
void readMessageBytes(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                      const MailLimits &limits = {});
// The same for an open file of size bytes (one message or an mbox), named name; read by
// offset from its start, in pieces, as a path's file is.
void readMailFile(const std::string &name, int fd, std::uint64_t size, MailVisitor &visitor,
                  const MailLimits &limits = {});

// The same for bytes already in memory (one message or an mbox), named name.
void readMailBytes(std::string_view bytes, const std::string &name, MailVisitor &visitor,
                   const MailLimits &limits = {});

}
