#include "decode/MailInput.h"

#include "decode/FileDescriptor.h"
#include "decode/GObjectPtr.h"
#include "decode/MboxSplitter.h"
#include "decode/MimeText.h"
#include "decode/PlainMessage.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace decode {

namespace fs = std::filesystem;

namespace {

// Folders inside folders deeper than this are no mail store.
constexpr int DeepestFolder = 16;
constexpr std::size_t ChunkBytes = 64 * 1024;

bool isMboxStart(std::string_view head)
{
    return head.starts_with("From ");
}

std::string errorText(int error)
{
    return std::strerror(error);
}

// Reads up to size bytes at offset into buffer; how many could be read.
std::size_t readInto(int fd, std::uint64_t offset, char *buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::string readAt(int fd, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    bytes.resize(readInto(fd, offset, bytes.data(), size));
    return bytes;
}

GObjectPtr<GMimeParser> parserFor(GMimeStream *stream)
{
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE); // parts refer to the stream, not copies of it
    return parser;
}

// One message held in memory, its shape already checked: its MIME texts, then the whole
// of it as it stands, for a message that is no MIME at all (armoured lines pasted on
// their own).
void readCheckedMessage(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                        const MailLimits &limits)
{
    std::optional<MessageTexts> plain = textsOfPlainMessage(bytes, limits.partBytes);
    MessageTexts texts = plain ? std::move(*plain) : textsOfMimeBytes(bytes, limits.partBytes);
    texts.texts.emplace_back(bytes);
    texts.endsWithRawText = true;
    visitor.message(source, texts);
}

// Why a message cannot be read before its shape is looked at, or nothing.
std::optional<std::string> unreadableLineEnds(std::string_view bytes)
{
    // Lines that end in CR alone, as the old Mac OS wrote them, are one line to every
    // reader of mail: say so, rather than that it holds no order.
    if (bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos)
        return "its lines end in CR alone (old Mac line ends), not LF or CR LF: not read; convert them to LF first";
    return std::nullopt;
}

// True, after telling the visitor why, when the message is not to be parsed at all.
bool refusedBeforeParsing(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                          const MailLimits &limits)
{
    auto problem = unreadableLineEnds(bytes);
    if (!problem)
        problem = messageOverLimit(bytes, limits.message);
    if (problem)
        visitor.failure(source, *problem);
    return problem.has_value();
}

void readSmallMessage(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                      const MailLimits &limits)
{
    if (!refusedBeforeParsing(bytes, source, visitor, limits))
        readCheckedMessage(bytes, source, visitor, limits);
}

// One large message, bytes [begin, end) of the file, parsed through a stream; its raw
// text is not kept. Its shape is checked first, in pieces, so that nothing is built
// for a message over the limits.
void readLargeMessage(int fd, std::uint64_t begin, std::uint64_t end, const MessageSource &source, MailVisitor &visitor,
                      const MailLimits &limits)
{
    MessageShapeCheck check(limits.message);
    std::vector<char> chunk(ChunkBytes);
    for (std::uint64_t at = begin; at < end && !check.overLimit();) {
        const std::size_t got = readInto(fd, at, chunk.data(), std::min<std::uint64_t>(chunk.size(), end - at));
        if (got == 0)
            break;
        check.feed(std::string_view(chunk.data(), got));
        at += got;
    }
    if (const auto problem = check.finish()) {
        visitor.failure(source, *problem);
        return;
    }
    const int streamFd = ::dup(fd); // the stream closes its own
    if (streamFd < 0) {
        visitor.failure(source, "cannot read: " + errorText(errno));
        return;
    }
    const GObjectPtr<GMimeStream> stream(
        g_mime_stream_fs_new_with_bounds(streamFd, static_cast<gint64>(begin), static_cast<gint64>(end)));
    const GObjectPtr<GMimeParser> parser = parserFor(stream.get());
    const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        visitor.failure(source, "no mail headers, and larger than the " + std::to_string(limits.rawBytes)
                                    + " bytes read as pasted lines: not read");
        return;
    }
    visitor.message(source, textsOfMessage(message.get(), limits.partBytes));
}

// Every message of an mbox, each read from memory when it is small enough.
void readMbox(const ReadAt &readAt, const std::string &name, MailVisitor &visitor, const MailLimits &limits,
              const std::function<void(const MboxSpan &, const MessageSource &)> &readLarge)
{
    splitMbox(readAt, [&](const MboxSpan &span) {
        const MessageSource source{name, span.index};
        if (!span.failure.empty()) {
            visitor.failure(source, span.failure);
            return;
        }
        const std::uint64_t size = span.end - span.begin;
        if (size > limits.rawBytes) {
            readLarge(span, source);
        } else {
            std::string bytes(static_cast<std::size_t>(size), '\0');
            bytes.resize(readAt(span.begin, bytes.data(), bytes.size()));
            readSmallMessage(unescapeMboxMessage(bytes), source, visitor, limits);
        }
        if (!span.note.empty())
            visitor.failure(source, span.note);
    });
}

// A regular file (or the temporary copy of a pipe) of size bytes.
void readFile(const std::string &name, int fd, std::uint64_t size, MailVisitor &visitor, const MailLimits &limits)
{
    const MessageSource source{name, 0};
    if (size <= limits.rawBytes) {
        // Small, as orders are: one read, then parsed from memory.
        errno = 0;
        const std::string bytes = readAt(fd, 0, static_cast<std::size_t>(size));
        if (bytes.size() != size) {
            visitor.failure(source, "cannot read: " + errorText(errno ? errno : EIO));
            return;
        }
        readMailBytes(bytes, name, visitor, limits);
        return;
    }
    if (!isMboxStart(readAt(fd, 0, 5))) {
        readLargeMessage(fd, 0, size, source, visitor, limits);
        return;
    }
    readMbox(
        [fd](std::uint64_t offset, char *buffer, std::size_t count) { return readInto(fd, offset, buffer, count); },
        name, visitor, limits,
        [&](const MboxSpan &span, const MessageSource &message) {
            readLargeMessage(fd, span.begin, span.end, message, visitor, limits);
        });
}

// A file without a name in $TMPDIR (else /tmp): gone with the last descriptor, even when
// the program is killed.
int unnamedTemporaryFile()
{
    const char *variable = std::getenv("TMPDIR");
    const std::string folder = variable && *variable ? variable : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string pattern = folder + "/brevato-order-decode-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

// A pipe, read as it comes into an unnamed temporary file, then read from there as a
// file is: memory stays bounded whatever it carries.
void readStream(const std::string &name, int fd, MailVisitor &visitor, const MailLimits &limits)
{
    const FileDescriptor copy(unnamedTemporaryFile());
    if (copy.get() < 0) {
        visitor.failure({name, 0}, "cannot make a temporary file: " + errorText(errno));
        return;
    }
    const int copyFd = copy.get();
    std::vector<char> chunk(ChunkBytes);
    std::uint64_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            visitor.failure({name, 0}, "cannot read: " + errorText(errno));
            return;
        }
        if (n == 0)
            break;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(copyFd, chunk.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                visitor.failure({name, 0}, "cannot keep what it holds in a temporary file: " + errorText(errno));
                return;
            }
            written += w;
        }
        size += static_cast<std::uint64_t>(n);
    }
    readFile(name, copyFd, size, visitor, limits); // reads by offset, from the start
}

std::string typeName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// The message's name without its Maildir flags (":2,S"; "!" where ":" cannot stand in
// a file name).
std::string_view maildirUnique(std::string_view name)
{
    return name.substr(0, name.find_first_of(":!"));
}

// Where a Maildir message listed at path went when a mail program moved it from new/ to
// cur/ or changed its flags during the run: the file in its Maildir's cur/ or new/ of
// the same unique name. Nothing for a path in no Maildir, or a message deleted.
std::optional<std::string> movedMaildirMessage(const std::string &path)
{
    const fs::path listed(path);
    const fs::path sub = listed.parent_path();
    if (sub.filename() != "new" && sub.filename() != "cur")
        return std::nullopt;
    const std::string unique(maildirUnique(listed.filename().string()));
    for (const char *folder : {"cur", "new"}) {
        std::error_code error;
        for (fs::directory_iterator it(sub.parent_path() / folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (maildirUnique(name) == unique && it->path() != listed)
                return it->path().string();
        }
    }
    return std::nullopt;
}

// A path given to be read that is no folder: a file of mail or a pipe, or why not.
void readFilePath(const std::string &listedPath, MailVisitor &visitor, const MailLimits &limits)
{
    std::string path = listedPath;
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        if (const std::optional<std::string> moved = movedMaildirMessage(path))
            path = *moved;
    const MessageSource source{path, 0};
    if (::stat(path.c_str(), &info) != 0) {
        visitor.failure(source, "cannot open: " + errorText(errno));
        return;
    }
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        visitor.failure(source, typeName(info.st_mode) + ", not a file or folder of mail: not read");
        return;
    }
    // A named pipe waits here for its writer, as the seller who named it expects.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (S_ISREG(info.st_mode) ? O_NONBLOCK : 0)));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        visitor.failure(source, "cannot open: " + errorText(errno));
        return;
    }
    // A file that says it is empty may have content all the same (those of /proc): read until it ends.
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        readFile(path, fd.get(), static_cast<std::uint64_t>(info.st_size), visitor, limits);
    else if (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode))
        readStream(path, fd.get(), visitor, limits);
    else
        visitor.failure(source, typeName(info.st_mode) + ", not a file or folder of mail: not read");
}

void readStandardInput(MailVisitor &visitor, const MailLimits &limits)
{
    const std::string name = "standard input";
    struct stat info { };
    if (::fstat(STDIN_FILENO, &info) != 0) {
        visitor.failure({name, 0}, "cannot read: " + errorText(errno));
        return;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        readFile(name, STDIN_FILENO, static_cast<std::uint64_t>(info.st_size), visitor, limits);
    else
        readStream(name, STDIN_FILENO, visitor, limits);
}

bool isHidden(const fs::path &path)
{
    return path.filename().string().starts_with('.');
}

// One folder entry, judged by what it leads to.
struct Entry {
    fs::path path;
    std::string name; // the file name, which the reading order goes by
    struct stat target; // of what a link leads to; for a plain file only its type
};

// Entries by name; names are compared as bytes, as the path's file names would be.
void sortByName(std::vector<Entry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
}

class FolderWalk {
public:
    FolderWalk(const std::function<void(const ListedFile &)> &onFile, MailVisitor &failures)
        : onFile_(onFile)
        , failures_(failures)
    {
    }

    void walk(const fs::path &folder, const struct stat &info, int depth)
    {
        if (depth > DeepestFolder) {
            skip(folder, "folders nested more than " + std::to_string(DeepestFolder) + " deep: not read");
            return;
        }
        if (!visited_.insert({info.st_dev, info.st_ino}).second) {
            skip(folder, "a folder already read (a link loop): not read again");
            return;
        }
        if (!isMaildir(folder)) {
            for (const Entry &entry : entriesOf(folder)) {
                if (S_ISDIR(entry.target.st_mode))
                    walk(entry.path, entry.target, depth + 1);
                else
                    onFile_({entry.path.string(), true});
            }
            return;
        }
        // A Maildir's messages are named by their arrival: cur/ and new/ together, by name.
        std::vector<Entry> messages;
        for (const char *sub : {"cur", "new"}) {
            struct stat subInfo { };
            if (::stat((folder / sub).c_str(), &subInfo) != 0 || !S_ISDIR(subInfo.st_mode))
                continue;
            for (Entry &entry : entriesOf(folder / sub)) {
                if (S_ISDIR(entry.target.st_mode))
                    skip(entry.path, "a folder inside a Maildir's " + std::string(sub) + "/: not read");
                else
                    messages.push_back(std::move(entry));
            }
        }
        sortByName(messages);
        for (const Entry &message : messages)
            onFile_({message.path.string(), true});
    }

private:
    void skip(const fs::path &path, const std::string &reason) { failures_.failure({path.string(), 0}, reason); }

    static bool isMaildir(const fs::path &folder)
    {
        std::error_code error;
        return fs::is_directory(folder / "cur", error) || fs::is_directory(folder / "new", error);
    }

    // The entries of a folder worth reading, in name order: files and folders, links
    // followed. Hidden ones are left out unsaid; each other one not read is named.
    std::vector<Entry> entriesOf(const fs::path &folder)
    {
        std::vector<Entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path &path = it->path();
            if (isHidden(path))
                continue;
            Entry entry{path, path.filename().string(), {}};
            // The folder's own word on a plain file saves a stat per message; links,
            // folders (whose identity the walk needs) and unknown types are looked up.
            std::error_code typeError;
            if (it->is_regular_file(typeError) && !it->is_symlink(typeError)) {
                entry.target.st_mode = S_IFREG;
                entries.push_back(std::move(entry));
                continue;
            }
            if (::stat(path.c_str(), &entry.target) != 0) {
                const int why = errno;
                struct stat link { };
                if (why == ELOOP)
                    skip(path, "a link loop: not read");
                else if (why == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    skip(path, "a link to nothing: not read");
                else
                    skip(path, "cannot read: " + errorText(why));
                continue;
            }
            if (S_ISREG(entry.target.st_mode) || S_ISDIR(entry.target.st_mode))
                entries.push_back(std::move(entry));
            else
                skip(path, typeName(entry.target.st_mode) + " in a folder of mail: not read");
        }
        if (error)
            skip(folder, "cannot read the folder: " + error.message());
        sortByName(entries);
        return entries;
    }

    const std::function<void(const ListedFile &)> &onFile_;
    MailVisitor &failures_;
    std::set<std::pair<dev_t, ino_t>> visited_{};
};

}

void listMailFiles(const std::string &path, const std::function<void(const ListedFile &)> &onFile,
                   MailVisitor &failures)
{
    struct stat info { };
    if (path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        FolderWalk(onFile, failures).walk(path, info, 0);
    else
        onFile({path});
}

SmallMailFile::~SmallMailFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<SmallMailFile> SmallMailFile::open(const ListedFile &file, const MailLimits &limits)
{
    struct stat info { };
    // Only regular files: opening a named pipe could wait for ever, or take its writer's data.
    if (file.path == "-"
        || (!file.regular
            && (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
                || static_cast<std::size_t>(info.st_size) > limits.rawBytes)))
        return nullptr;
    std::unique_ptr<SmallMailFile> opened(
        new SmallMailFile(file.path, ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)));
    if (opened->fd_ < 0 || ::fstat(opened->fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0
        || static_cast<std::size_t>(info.st_size) > limits.rawBytes)
        return nullptr;
    opened->size_ = static_cast<std::size_t>(info.st_size);
    return opened;
}

bool SmallMailFile::load(const MailLimits &limits)
{
    bytes_ = readAt(fd_, 0, size_);
    if (bytes_.size() != size_ || isMboxStart(bytes_)) {
        bytes_.clear();
        return false;
    }
    problem_ = unreadableLineEnds(bytes_);
    if (!problem_) {
        MessageShapeCheck check(limits.message);
        check.feed(bytes_);
        problem_ = check.finish();
        // Kept while it waits: its texts, about its size again, and the raw text besides.
        cost_ = problem_ ? 0 : check.parsedCost(size_) + 2 * size_;
    }
    loaded_ = true;
    return true;
}

bool SmallMailFile::read(MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    if (!loaded_ && !load(limits))
        return false;
    if (problem_)
        visitor.failure({file_, 0}, *problem_);
    else
        readCheckedMessage(bytes_, {file_, 0}, visitor, limits);
    bytes_ = std::string();
    return true;
}

bool readSmallMailFile(const std::string &file, MailVisitor &visitor, const MailLimits &limits)
{
    const std::unique_ptr<SmallMailFile> opened = SmallMailFile::open({file}, limits);
    return opened && opened->read(visitor, limits);
}

void readMailPath(const std::string &path, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    listMailFiles(
        path,
        [&](const ListedFile &file) {
            if (file.path == "-")
                readStandardInput(visitor, limits);
            else
                readFilePath(file.path, visitor, limits);
        },
        visitor);
}

void readMessageBytes(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                      const MailLimits &limits)
{
    initialiseMime();
    if (refusedBeforeParsing(bytes, source, visitor, limits))
        return;
    if (bytes.size() <= limits.rawBytes) {
        readCheckedMessage(bytes, source, visitor, limits);
        return;
    }
    MessageTexts texts = textsOfMimeBytes(bytes, limits.partBytes); // too large to offer as raw text too
    if (texts.texts.empty() && texts.messageId.empty() && texts.date.empty() && texts.partsTooLarge == 0) {
        visitor.failure(source, "no mail headers, and larger than the " + std::to_string(limits.rawBytes)
                                    + " bytes read as pasted lines: not read");
        return;
    }
    visitor.message(source, texts);
}

void readMailFile(const std::string &name, int fd, std::uint64_t size, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    readFile(name, fd, size, visitor, limits);
}

void readMailBytes(std::string_view bytes, const std::string &name, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    if (!isMboxStart(bytes)) {
        readMessageBytes(bytes, {name, 0}, visitor, limits);
        return;
    }
    readMbox(
        [bytes](std::uint64_t offset, char *buffer, std::size_t count) -> std::size_t {
            if (offset >= bytes.size())
                return 0;
            const std::string_view piece = bytes.substr(static_cast<std::size_t>(offset), count);
            std::memcpy(buffer, piece.data(), piece.size());
            return piece.size();
        },
        name, visitor, limits,
        [&](const MboxSpan &span, const MessageSource &source) {
            readMessageBytes(bytes.substr(span.begin, span.end - span.begin), source, visitor, limits);
        });
}

}
