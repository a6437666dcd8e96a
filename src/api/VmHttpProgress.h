// Progress callbacks of the HTTP client.
#pragma once

#include "api/VmBaseProgress.h"

class VmHttpProgress : public VmBaseProgress {
public:
    // The bytes transferred so far and the current rate in bytes per second.
    virtual void SendRate(long long, unsigned int) {}
    virtual void ReceiveRate(long long, unsigned int) {}
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    // The End events tell whether the receive or send succeeded.
    virtual void HttpEndReceive(bool) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(bool) {}
    // Answer true to refuse the redirect.
    virtual void HttpRedirect(const char *from, const char *to, bool *abort) { bool a = HttpRedirect(from, to); if (abort) *abort = a; }
    virtual bool HttpRedirect(const char *, const char *) { return false; }
};

class VmHttpProgressW : public VmBaseProgressW {
public:
    virtual void SendRate(long long, unsigned int) {}
    virtual void ReceiveRate(long long, unsigned int) {}
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    virtual void HttpEndReceive(bool) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(bool) {}
    virtual void HttpRedirect(const wchar_t *, const wchar_t *, bool *abort) { if (abort) *abort = false; }
};
