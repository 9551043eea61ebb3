// Any server bytes and any order of connection events: the dialogue never crashes, writes
// nothing after it closed, never asks for STARTTLS with TLS off, and in the modes that
// require TLS it sends no address, no data and reports no ready session before TLS is up.
//
// Input: one byte of set-up (transport security mode, whether TLS is available), then
// operations, each one byte: 0-3 server bytes (a length byte and that many bytes follow),
// 4 TLS started, 5 data flushed, 6 verify, 7 send a message, 8 time-out, 9 connection lost.
#include "smtp/SmtpDialogue.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool startsWith(const std::string &text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using smtp::DialogueStep;
    using smtp::TransportSecurity;
    if (size == 0)
        return 0;
    const auto security = static_cast<TransportSecurity>(data[0] % 4);
    const bool tlsAvailable = (data[0] & 4) != 0;
    const bool tlsRequired = security == TransportSecurity::StartTls || security == TransportSecurity::Implicit;
    smtp::SmtpDialogue dialogue(security, tlsAvailable);
    dialogue.connected("[127.0.0.1]");
    bool closed = false;

    for (std::size_t i = 1; i < size;) {
        const int op = data[i++] % 10;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::size_t length = i < size ? data[i++] : 0;
            const std::size_t take = std::min(length, size - i);
            dialogue.received(std::string_view(reinterpret_cast<const char *>(data + i), take));
            i += take;
            break;
        }
        case 4: dialogue.tlsStarted(); break;
        case 5: dialogue.payloadFlushed(); break;
        case 6: dialogue.verify("orders@brevato.example"); break;
        case 7:
            dialogue.sendMessage("orders@brevato.example", "orders@brevato.example", "To: x\r\n\r\nbody\r\n");
            break;
        case 8: dialogue.timedOut(); break;
        case 9: dialogue.connectionLost(); break;
        }
        const bool insecure = tlsRequired && !dialogue.tlsActive();
        for (const DialogueStep &step : dialogue.takeSteps()) {
            const bool writes = step.kind == DialogueStep::Kind::Write || step.kind == DialogueStep::Kind::WriteData;
            if (closed && writes)
                std::abort();
            if (insecure
                && (step.kind == DialogueStep::Kind::WriteData || step.kind == DialogueStep::Kind::SessionReady
                    || (step.kind == DialogueStep::Kind::Write
                        && (startsWith(step.bytes, "MAIL") || startsWith(step.bytes, "RCPT")
                            || startsWith(step.bytes, "VRFY") || startsWith(step.bytes, "DATA")))))
                std::abort();
            if (security == TransportSecurity::Off
                && (step.kind == DialogueStep::Kind::StartTls || startsWith(step.bytes, "STARTTLS")))
                std::abort();
            closed = closed || step.kind == DialogueStep::Kind::Close;
        }
        closed = closed || dialogue.closed();
    }
    return 0;
}
