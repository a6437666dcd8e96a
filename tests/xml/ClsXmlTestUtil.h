// Helpers of the XML object tests: owning pointers for ClsXml objects and text shorthands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace xmlobjtest {

using velmora::ClsXml;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::TreeNode;
using velmora::XString;

// Wraps ClsXml for the tests so that objects are released on scope exit and results can be
// compared as std::string. XmlPtr ends an object through deleteSelf, not delete; loaded() parses
// text into an object from newXml(), and the remaining helpers read a node back.
struct XmlReleaser {
    void operator()(ClsXml *x) const
    {
        if (x)
            x->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, XmlReleaser>;

inline XmlPtr newXml() { return XmlPtr(ClsXml::createNewCls()); }

inline XmlPtr loaded(const std::string &text, bool trim = true)
{
    XmlPtr x = newXml();
    LogNull log;
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    // EXPECT rather than ASSERT: an ASSERT returns without a value, which does not compile in a
    // function returning XmlPtr.
    EXPECT_TRUE(x->loadXml(sb, trim, log));
    return x;
}

inline std::string xmlOf(ClsXml &x, bool compact = true)
{
    StringBuffer out;
    LogNull log;
    x.getXml(compact, out, log);
    return std::string(out.getString(), out.getSize());
}

// The compact XML without the declaration line.
inline std::string bodyOf(ClsXml &x)
{
    std::string s = xmlOf(x, true);
    // Four characters end the declaration line, the closing mark and CR LF, hence e + 4.
    size_t e = s.find("?>\r\n");
    if (s.rfind("<?xml", 0) == 0 && e != std::string::npos)
        return s.substr(e + 4);
    return s;
}

inline std::string tagOf(ClsXml &x) { return x.get_Tag(); }

inline std::string contentOf(ClsXml &x)
{
    StringBuffer sb;
    x.get_Content(sb);
    return sb.getString();
}

inline std::string str(XString &x) { return x.getUtf8(); }

} // namespace xmlobjtest
