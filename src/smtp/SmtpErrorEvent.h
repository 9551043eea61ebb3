#pragma once

#include <QString>

// The arguments of SmtpControl::OnError. A handler may set CancelDisplay to keep the
// control from showing its own message; Description may be rewritten by the handler.
struct SmtpErrorEvent {
    short Number = 0;
    QString Description;
    int Scode = 0; // the server's reply code, or one of SmtpControl::ErrorCode
    QString Source;
    QString HelpFile;
    int HelpContext = 0;
    bool CancelDisplay = false;
};
