#pragma once

#include "smtp/SmtpHeaders.h"

// The document object of the SMTP control: the progress of the transfer last
// reported, and the header collection of the next message.
class SmtpDocInput {
public:
    // Document states as OnDocInput reports them.
    enum DocState { DocBegin = 1, DocHeaders = 2, DocData = 3, DocFinished = 5 };

    int State() const { return state_; }
    qint64 BytesTotal() const { return bytesTotal_; }
    qint64 BytesTransferred() const { return bytesTransferred_; }

    // Every call gives the same collection.
    SmtpHeaders &Headers() { return headers_; }
    const SmtpHeaders &Headers() const { return headers_; }

    void setProgress(int state, qint64 bytesTotal, qint64 bytesTransferred)
    {
        state_ = state;
        bytesTotal_ = bytesTotal;
        bytesTransferred_ = bytesTransferred;
    }

private:
    int state_ = 0;
    qint64 bytesTotal_ = 0;
    qint64 bytesTransferred_ = 0;
    SmtpHeaders headers_;
};
