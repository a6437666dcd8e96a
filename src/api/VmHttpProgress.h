#pragma once

#include "VmBaseProgress.h"

/// Progress callbacks of the HTTP client (texts in UTF-8).
///
/// @code
/// #include <cstdio>
/// #include <cstring>
/// #include <velmora/api/VmHttpProgress.h>
/// #include <velmora/api/VmString.h>
/// #include <velmora/http/VmHttp.h>
///
/// class MyProgress : public VmHttpProgress {
/// public:
///     bool PercentDone(int pct) override { std::printf("%d%%\n", pct); return false; }   // true aborts
///     bool HttpRedirect(const char *, const char *to) override
///     {
///         return std::strncmp(to, "https://", 8) != 0;  // refuse redirects away from https
///     }
/// };
///
/// int main()
/// {
///     MyProgress progress;                      // not owned by the handle
///     VmHttp http;
///     http.put_EventCallbackObject(&progress);
///     VmString body;
///     if (!http.QuickGetStr("https://example.com/", body))
///         std::printf("%d %s\n", http.get_LastStatus(), http.lastErrorText());
/// }
/// @endcode
///
/// An application derives from VmHttpProgress (texts in UTF-8) or VmHttpProgressW (wide texts)
/// and overrides the events it wants; the defaults do nothing, and a redirect is followed unless
/// an override sets the abort flag (or the two-text HttpRedirect answers true). The virtual
/// operations keep this order (after those of the base class), which applications built against
/// the library rely on. Events of a call arrive on the calling thread; those of an Async task on
/// the worker thread that runs it.
class VmHttpProgress : public VmBaseProgress {
public:
    /// The URL that was requested and the absolute URL the redirect leads to; set *abort to
    /// true to leave the redirect unfollowed (the default asks the two-text overload).
    virtual void HttpRedirect(const char *from, const char *to, bool *abort)
    {
        bool a = HttpRedirect(from, to);
        if (abort)
            *abort = a;
    }
    /// Answer true to refuse the redirect (then the 3xx response is the answer of the call).
    virtual bool HttpRedirect(const char *, const char *) { return false; }
    /// The response body comes in chunked transfer coding.
    virtual void HttpChunked() {}
    /// The response body begins to arrive.
    virtual void HttpBeginReceive() {}
    /// The response body has been received; the flag tells whether that succeeded.
    virtual void HttpEndReceive(bool) {}
    /// The request body begins to go out.
    virtual void HttpBeginSend() {}
    /// The request body has been sent; the flag tells whether that succeeded.
    virtual void HttpEndSend(bool) {}
    /// The bytes received so far and the current rate in bytes per second.
    virtual void ReceiveRate(long long, unsigned long) {}
    /// The bytes sent so far and the current rate in bytes per second.
    virtual void SendRate(long long, unsigned long) {}
};

/// The wide-text form of VmHttpProgress, for applications that use wide strings; the events mean
/// the same.
class VmHttpProgressW : public VmBaseProgressW {
public:
    /// The requested URL and the redirect target; the abort flag is false when this is called,
    /// set it to refuse the redirect.
    virtual void HttpRedirect(const wchar_t *, const wchar_t *, bool *) {}
    /// As VmHttpProgress::HttpChunked.
    virtual void HttpChunked() {}
    /// As VmHttpProgress::HttpBeginReceive.
    virtual void HttpBeginReceive() {}
    /// As VmHttpProgress::HttpEndReceive.
    virtual void HttpEndReceive(bool) {}
    /// As VmHttpProgress::HttpBeginSend.
    virtual void HttpBeginSend() {}
    /// As VmHttpProgress::HttpEndSend.
    virtual void HttpEndSend(bool) {}
    /// As VmHttpProgress::ReceiveRate.
    virtual void ReceiveRate(long long, unsigned long) {}
    /// As VmHttpProgress::SendRate.
    virtual void SendRate(long long, unsigned long) {}
};
