#include "decode/ImapAddress.h"

#include <glib.h>

#include <memory>

namespace decode {

namespace {

constexpr std::uint16_t ImapsPort = 993;
constexpr std::uint16_t ImapPort = 143;

struct UnrefUri {
    void operator()(GUri *uri) const { g_uri_unref(uri); }
};

struct FreeError {
    void operator()(GError *error) const { g_error_free(error); }
};

// Characters kept as they are in a URL's user and path; the rest is percent-encoded.
std::string escaped(const std::string &text, const char *allowed)
{
    // With FALSE, UTF-8 bytes are percent-encoded as well.
    char *escapedText = g_uri_escape_string(text.c_str(), allowed, FALSE);
    std::string result = escapedText;
    g_free(escapedText);
    return result;
}

}

bool isImapUrl(std::string_view path)
{
    const auto startsWithNoCase = [path](std::string_view prefix) {
        return path.size() >= prefix.size() && g_ascii_strncasecmp(path.data(), prefix.data(), prefix.size()) == 0;
    };
    return startsWithNoCase("imap://") || startsWithNoCase("imaps://");
}

ImapAddress parseImapAddress(const std::string &url)
{
    GError *rawError = nullptr;
    const std::unique_ptr<GUri, UnrefUri> uri(
        g_uri_parse(url.c_str(), GUriFlags(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_HAS_AUTH_PARAMS), &rawError));
    const std::unique_ptr<GError, FreeError> error(rawError);
    // When parsing fails, GLib sets the error, so its message can be read here.
    if (!uri)
        throw ImapError("not a mailbox URL (" + std::string(error->message) + ")");
    ImapAddress address;
    // Any scheme other than "imaps" (any case), such as "imap", means STARTTLS.
    address.implicitTls = g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "imaps") == 0;
    if (g_uri_get_password(uri.get()))
        throw ImapError("a password in the URL would be visible to every user of this machine: give it with "
                        "--password-file or ~/.netrc");
    if (g_uri_get_auth_params(uri.get()))
        throw ImapError("the URL's ;AUTH= is not used: the password or token file decides how to log in");
    const char *user = g_uri_get_user(uri.get());
    const char *host = g_uri_get_host(uri.get());
    if (!user || !*user)
        throw ImapError("the URL names no user: imaps://USER@HOST/FOLDER (an @ in the user written %40)");
    if (!host || !*host)
        throw ImapError("the URL names no server: imaps://USER@HOST/FOLDER");
    if (g_uri_get_query(uri.get()) || g_uri_get_fragment(uri.get()))
        throw ImapError("the URL must name a folder only: imaps://USER@HOST/FOLDER");
    address.user = user;
    address.host = host;
    const int port = g_uri_get_port(uri.get());
    address.port = port > 0 ? static_cast<std::uint16_t>(port) : address.implicitTls ? ImapsPort : ImapPort;
    std::string path = g_uri_get_path(uri.get());
    while (path.starts_with('/'))
        path.erase(0, 1);
    while (path.ends_with('/'))
        path.pop_back();
    if (path.find(';') != std::string::npos)
        throw ImapError("the URL must name a folder, not a message in it (no ;UID= or ;UIDVALIDITY=)");
    address.folder = path.empty() ? "INBOX" : path;
    return address;
}

std::string ImapAddress::name() const
{
    // A host holding ':' can only be an IPv6 literal, which a URL must put in brackets before its
    // ":port".
    const bool ipv6 = host.find(':') != std::string::npos;
    // The user keeps the sub-delimiters, so an '@' in it is written %40; the folder keeps '/', so
    // "A/B" stays a path.
    return std::string(implicitTls ? "imaps" : "imap") + "://" + escaped(user, "!$&'()*+,=") + "@"
           + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + escaped(folder, "/");
}

std::string ImapAddress::messageName(std::uint32_t uidValidity, std::uint32_t uid) const
{
    // Example: folder INBOX, uidValidity 7 and uid 42 give ".../INBOX;UIDVALIDITY=7/;UID=42".
    return name() + ";UIDVALIDITY=" + std::to_string(uidValidity) + "/;UID=" + std::to_string(uid);
}

}
