// The check of the HTTP object's fuzz target (the caching directives, the expiry rules, the
// 401 challenge choice, LastModDate and URL variables), shared with its seed replay in the
// test program. The first byte selects the reader; the rest is its input. Returns false only
// when a reader breaks its own contract.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpCachePolicy.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"

namespace vmfuzz {

inline bool checkHttpObjInput(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size == 0 || size > 20000)
        return true;
    std::string text((const char *)data + 1, size - 1);
    for (char &c : text)
        if (c == 0)
            c = ' ';
    LogNull log;
    switch (data[0] % 5) {
    case 0: {
        const char *reason = nullptr;
        bool ok = HttpCachePolicy::storingAllowed(text.c_str(), text.c_str(), text.c_str(), &reason);
        if (ok != (reason == nullptr))
            return false;
        long long s = HttpCachePolicy::directiveSeconds(text.c_str(), "max-age");
        return s >= -1 && s <= 2147483648LL;
    }
    case 1: {
        // Expires, Cache-Control and Last-Modified, one per line.
        std::string f[3];
        size_t i = 0;
        for (char c : text) {
            if (c == '\n' && i < 2)
                ++i;
            else
                f[i] += c;
        }
        HttpControl ctl;
        double now = 45000.5;
        double e = HttpCachePolicy::expiryAt(ctl, now, f[0].c_str(), f[1].c_str(), f[2].c_str());
        return std::isfinite(e);
    }
    case 2: {
        // A 401 with these header lines, answered with a login and password set.
        HttpResult r;
        std::string hdr = "HTTP/1.1 401 Unauthorized\r\n" + text + "\r\n\r\n";
        if (!r.m_responseHeader.setRhFromStr(hdr.c_str(), log) || r.m_responseHeader.getStatusCode() != 401)
            return true;
        HttpControl ctl;
        ctl.m_login.setFromUtf8("user");
        XString pw;
        pw.setFromUtf8("pw");
        ctl.setPasswordX(pw, log);
        bool finished = false;
        StringBuffer out;
        for (int round = 0; round < 2; ++round) {
            out.clear();
            if (HttpConnection::computeAuthorization("/p?q", "GET", "h", r, ctl, round == 1, nullptr, finished, out,
                                                     nullptr, log) &&
                !out.getSize())
                return false;
        }
        return true;
    }
    case 3: {
        StringBuffer out;
        ClsHttp::lastModDate(text.c_str(), out);
        return out.getSize() < 64;
    }
    default: {
        _vmHashMap vars;
        vars.hashInsertString("a", "x y");
        vars.hashInsertString("bb", "");
        StringBuffer t(text.c_str());
        _clsHttp::substituteVars(vars, t);
        // Each kept byte is copied once; a value of 3 bytes is at most 7 after encoding.
        return t.getSize() <= 3 * text.size() + 8;
    }
    }
}

} // namespace vmfuzz
