// Progress callbacks of the HTTP client. An application derives from VmHttpProgress (texts in
// UTF-8) or VmHttpProgressW (wide texts) and overrides the events it wants; the defaults do
// nothing, and a redirect is followed unless an override sets the abort flag (or the two-text
// HttpRedirect answers true). The virtual operations keep this order (after those of the
// base class), which applications built against the library rely on.
#pragma once

#include "VmBaseProgress.h"

class VmHttpProgress : public VmBaseProgress {
public:
    // The URL that was requested and the absolute URL the redirect leads to; set *abort to
    // true to leave the redirect unfollowed (the default asks the two-text overload).
    virtual void HttpRedirect(const char *from, const char *to, bool *abort)
    {
        bool a = HttpRedirect(from, to);
        if (abort)
            *abort = a;
    }
    // Answer true to refuse the redirect.
    virtual bool HttpRedirect(const char *, const char *) { return false; }
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    // The End events tell whether the receive or send succeeded.
    virtual void HttpEndReceive(bool) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(bool) {}
    // The bytes transferred so far and the current rate in bytes per second.
    virtual void ReceiveRate(long long, unsigned long) {}
    virtual void SendRate(long long, unsigned long) {}
};

class VmHttpProgressW : public VmBaseProgressW {
public:
    // The abort flag is false when this is called; set it to refuse the redirect.
    virtual void HttpRedirect(const wchar_t *, const wchar_t *, bool *) {}
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    virtual void HttpEndReceive(bool) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(bool) {}
    virtual void ReceiveRate(long long, unsigned long) {}
    virtual void SendRate(long long, unsigned long) {}
};
