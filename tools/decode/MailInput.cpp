#include "decode/MailInput.h"

#include "decode/GObjectPtr.h"
#include "decode/MimeText.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace decode {

namespace fs = std::filesystem;

namespace {

// Folders inside folders deeper than this are no mail store; it also ends link loops.
constexpr int DeepestFolder = 16;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool isMboxStart(std::string_view head)
{
    return head.starts_with("From ");
}

std::string errorText(int error)
{
    return std::strerror(error);
}

// Reads up to size bytes at offset; what could be read.
std::string readAt(int fd, gint64 offset, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

GObjectPtr<GMimeParser> parserFor(GMimeStream *stream, GMimeFormat format)
{
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), format);
    g_mime_parser_set_persist_stream(parser.get(), TRUE); // parts refer to the stream, not copies of it
    return parser;
}

// One message held in memory: its MIME texts, then the whole of it as it stands, for a
// message that is no MIME at all (armoured lines pasted on their own).
void readSmallMessage(std::string_view bytes, const MessageSource &source, MailVisitor &visitor,
                      const MailLimits &limits)
{
    const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    const GObjectPtr<GMimeParser> parser = parserFor(stream.get(), GMIME_FORMAT_MESSAGE);
    const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    MessageTexts texts;
    if (message)
        texts = textsOfMessage(message.get(), limits.partBytes);
    texts.texts.emplace_back(bytes);
    visitor.message(source, texts);
}

// One large message read through its stream; its raw text is not kept.
void readLargeMessage(GMimeStream *stream, const MessageSource &source, MailVisitor &visitor, const MailLimits &limits)
{
    const GObjectPtr<GMimeParser> parser = parserFor(stream, GMIME_FORMAT_MESSAGE);
    const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        visitor.failure(source, "no mail headers, and larger than the " + std::to_string(limits.rawBytes)
                                    + " bytes read as pasted lines: not read");
        return;
    }
    visitor.message(source, textsOfMessage(message.get(), limits.partBytes));
}

// Every message of an mbox stream, each with its raw text when it is small enough.
void readMbox(GMimeStream *stream, const std::string &name,
              const std::function<std::string(gint64, std::size_t)> &rawAt, MailVisitor &visitor,
              const MailLimits &limits)
{
    const GObjectPtr<GMimeParser> parser = parserFor(stream, GMIME_FORMAT_MBOX);
    for (std::size_t index = 1; !g_mime_parser_eos(parser.get()); ++index) {
        const MessageSource source{name, index};
        const gint64 before = g_mime_parser_tell(parser.get());
        const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        const gint64 after = g_mime_parser_tell(parser.get());
        if (!message || after <= before) {
            visitor.failure(source, "not a message in mbox form: the rest of the file is not read");
            return;
        }
        MessageTexts texts = textsOfMessage(message.get(), limits.partBytes);
        const gint64 begin = g_mime_parser_get_headers_begin(parser.get());
        if (begin >= 0 && after > begin && static_cast<std::size_t>(after - begin) <= limits.rawBytes)
            texts.texts.push_back(rawAt(begin, static_cast<std::size_t>(after - begin)));
        visitor.message(source, texts);
    }
}

void readFile(const std::string &name, int fd, MailVisitor &visitor, const MailLimits &limits)
{
    const MessageSource source{name, 0};
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        visitor.failure(source, "cannot read: " + errorText(errno));
        return;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size <= limits.rawBytes) {
        // Small, as orders are: one read, then parsed from memory.
        errno = 0;
        std::string bytes = readAt(fd, 0, size);
        if (bytes.size() != size) {
            visitor.failure(source, "cannot read: " + errorText(errno ? errno : EIO));
            return;
        }
        readMailBytes(bytes, name, visitor, limits);
        return;
    }
    const std::string head = readAt(fd, 0, 5);
    // The stream owns a descriptor of its own; an mbox's raw texts are read through ours.
    const int streamFd = head.size() == 5 ? ::dup(fd) : -1;
    if (streamFd < 0) {
        visitor.failure(source, "cannot read: " + errorText(errno ? errno : EIO));
        return;
    }
    const GObjectPtr<GMimeStream> stream(g_mime_stream_fs_new(streamFd));
    if (isMboxStart(head))
        readMbox(
            stream.get(), name, [fd](gint64 offset, std::size_t count) { return readAt(fd, offset, count); }, visitor,
            limits);
    else
        readLargeMessage(stream.get(), source, visitor, limits);
}

void readFileAt(const fs::path &path, MailVisitor &visitor, const MailLimits &limits)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        visitor.failure({path.string(), 0}, "cannot open: " + errorText(errno));
        return;
    }
    readFile(path.string(), fd.get(), visitor, limits);
}

// Standard input, which may be a pipe: copied to an unnamed temporary file first, so that
// it is read like any file and never held in memory.
void readStandardInput(MailVisitor &visitor, const MailLimits &limits)
{
    const std::string name = "standard input";
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> copy(std::tmpfile(), &std::fclose);
    if (!copy) {
        visitor.failure({name, 0}, "cannot make a temporary file: " + errorText(errno));
        return;
    }
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            visitor.failure({name, 0}, "cannot read: " + errorText(errno));
            return;
        }
        if (n == 0)
            break;
        if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(n), copy.get()) != static_cast<std::size_t>(n)) {
            visitor.failure({name, 0}, "cannot keep standard input in a temporary file: " + errorText(errno));
            return;
        }
    }
    if (std::fflush(copy.get()) != 0) {
        visitor.failure({name, 0}, "cannot keep standard input in a temporary file: " + errorText(errno));
        return;
    }
    readFile(name, ::fileno(copy.get()), visitor, limits);
}

// A path that is no folder: a file of mail, or why not.
void readFilePath(const std::string &path, MailVisitor &visitor, const MailLimits &limits)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        visitor.failure({path, 0}, "not a file or folder of mail");
        return;
    }
    readFileAt(path, visitor, limits); // says why it cannot be opened
}

bool isHidden(const fs::path &path)
{
    return path.filename().string().starts_with('.');
}

// The entries of a folder, in name order; hidden ones left out.
std::vector<fs::directory_entry> entriesOf(const fs::path &folder, MailVisitor &visitor)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!isHidden(it->path()))
            entries.push_back(*it);
    if (error)
        visitor.failure({folder.string(), 0}, "cannot read the folder: " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool isMaildir(const fs::path &folder)
{
    std::error_code error;
    return fs::is_directory(folder / "cur", error) || fs::is_directory(folder / "new", error);
}

using FileSink = std::function<void(const fs::path &)>;

void listFolder(const fs::path &folder, int depth, const FileSink &onFile, MailVisitor &failures)
{
    if (depth > DeepestFolder)
        return;
    std::error_code error;
    if (!isMaildir(folder)) {
        for (const fs::directory_entry &entry : entriesOf(folder, failures)) {
            if (entry.is_directory(error)) {
                if (!entry.is_symlink(error)) // a link to a folder may lead back up
                    listFolder(entry.path(), depth + 1, onFile, failures);
            } else if (entry.is_regular_file(error)) {
                onFile(entry.path());
            }
        }
        return;
    }
    // A Maildir's messages are named by their arrival: cur/ and new/ together, by name.
    std::vector<fs::directory_entry> messages;
    for (const char *sub : {"cur", "new"}) {
        if (!fs::is_directory(folder / sub, error))
            continue;
        for (fs::directory_entry &entry : entriesOf(folder / sub, failures))
            if (entry.is_regular_file(error))
                messages.push_back(std::move(entry));
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry &message : messages)
        onFile(message.path());
}

}

void listMailFiles(const std::string &path, const std::function<void(const std::string &)> &onFile,
                   MailVisitor &failures)
{
    std::error_code error;
    if (path != "-" && fs::is_directory(path, error))
        listFolder(
            path, 0, [&](const fs::path &file) { onFile(file.string()); }, failures);
    else
        onFile(path);
}

bool readSmallMailFile(const std::string &file, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    if (file == "-")
        return false;
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::size_t>(info.st_size) > limits.rawBytes)
        return false;
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::string bytes = readAt(fd.get(), 0, size);
    if (bytes.size() != size || isMboxStart(bytes))
        return false;
    readSmallMessage(bytes, {file, 0}, visitor, limits);
    return true;
}

void readMailPath(const std::string &path, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    listMailFiles(
        path,
        [&](const std::string &file) {
            if (file == "-")
                readStandardInput(visitor, limits);
            else
                readFilePath(file, visitor, limits);
        },
        visitor);
}

void readMailBytes(std::string_view bytes, const std::string &name, MailVisitor &visitor, const MailLimits &limits)
{
    initialiseMime();
    if (isMboxStart(bytes)) {
        const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
        readMbox(
            stream.get(), name,
            [bytes](gint64 offset, std::size_t count) {
                return std::string(bytes.substr(static_cast<std::size_t>(offset), count));
            },
            visitor, limits);
        return;
    }
    readSmallMessage(bytes.substr(0, limits.rawBytes), {name, 0}, visitor, limits);
}

}
