#include "decode/ImapCredentials.h"

#include "decode/FileDescriptor.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

namespace decode {

namespace {

// A secret file is never large; past this it is not one.
constexpr std::size_t LargestSecret = 64 * 1024;

// The whole of a file only its owner may read. The mode is checked on the open file, so
// that it is the file read.
std::string readPrivateFile(const std::string &path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info { };
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        throw ImapError(path + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw ImapError(path + ": not a file");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ImapError(path + ": readable by others (mode " + [&] {
            std::ostringstream mode;
            mode << std::oct << (info.st_mode & 0777);
            return mode.str();
        }() + "): not used; chmod 600 it");
    if (static_cast<std::size_t>(info.st_size) > LargestSecret)
        throw ImapError(path + ": too large to be a password or token file");
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ImapError(path + ": cannot read: " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The words of a .netrc file: blanks and line ends separate them; a word in double
// quotes may hold blanks, and a backslash takes the next character as it is.
std::vector<std::string> netrcWords(const std::string &text)
{
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        std::string word;
        if (text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                word += text[at];
            }
            ++at; // the closing quote
        } else {
            for (; at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])); ++at)
                word += text[at];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The password of the first entry for host (or the default entry) whose login is user
// or that names no login.
std::optional<std::string> netrcPassword(const std::string &text, const std::string &host, const std::string &user)
{
    const std::vector<std::string> words = netrcWords(text);
    std::optional<std::string> found;
    for (std::size_t i = 0; i < words.size() && !found;) {
        const bool isDefault = words[i] == "default";
        if (words[i] != "machine" && !isDefault) {
            ++i;
            continue;
        }
        const bool matches
            = isDefault || (i + 1 < words.size() && g_ascii_strcasecmp(words[i + 1].c_str(), host.c_str()) == 0);
        i += isDefault ? 1 : 2;
        std::optional<std::string> login, password;
        for (; i < words.size() && words[i] != "machine" && words[i] != "default"; ++i) {
            if (i + 1 >= words.size())
                break;
            if (words[i] == "login")
                login = words[++i];
            else if (words[i] == "password")
                password = words[++i];
            else if (words[i] == "account")
                ++i;
            else if (words[i] == "macdef")
                break; // a macro runs to a blank line; no mailbox is read past it
        }
        if (matches && password && (!login || *login == user))
            found = password;
    }
    return found;
}

}

std::string readSecretFile(const std::string &path)
{
    std::string secret = readPrivateFile(path);
    secret = secret.substr(0, secret.find('\n'));
    if (!secret.empty() && secret.back() == '\r')
        secret.pop_back();
    if (secret.empty())
        throw ImapError(path + ": empty: no password or token in it");
    return secret;
}

ImapCredential credentialFor(const ImapAddress &address, const ImapCredentialSource &source)
{
    if (!source.tokenFile.empty())
        return {ImapCredential::Kind::BearerToken, readSecretFile(source.tokenFile)};
    if (!source.passwordFile.empty())
        return {ImapCredential::Kind::Password, readSecretFile(source.passwordFile)};
    std::string netrc = source.netrcFile;
    if (netrc.empty()) {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            throw ImapError("no password for " + address.user + " at " + address.host
                            + ": give --password-file or --oauth2-token-file ($HOME is not set to find ~/.netrc)");
        netrc = std::string(home) + "/.netrc";
    }
    struct stat info { };
    if (::stat(netrc.c_str(), &info) != 0)
        throw ImapError("no password for " + address.user + " at " + address.host
                        + ": give --password-file or --oauth2-token-file, or add it to " + netrc);
    const std::optional<std::string> password = netrcPassword(readPrivateFile(netrc), address.host, address.user);
    if (!password)
        throw ImapError(netrc + ": no entry for " + address.user + " at " + address.host);
    return {ImapCredential::Kind::Password, *password};
}

}
