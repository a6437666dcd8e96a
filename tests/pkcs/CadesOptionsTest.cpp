// The CMS/CAdES option texts: their defaults before any is set, set and read back, copied
// (also from an object whose texts are all at their defaults), and as the CMS code reads them.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/Cades.h"

using velmora::_clsCades;
using velmora::LogNull;
using velmora::XString;

namespace {

typedef void (_clsCades::*Getter)(XString &);
typedef void (_clsCades::*Setter)(XString &);

struct TextRow {
    const char *name;
    Getter get;
    Setter put;
    const char *byDefault;
};

const TextRow kTexts[] = {
    {"SigningAttributes", &_clsCades::get_SigningAttributes, &_clsCades::put_SigningAttributes,
     "{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1}"},
    {"CmsOptions", &_clsCades::get_CmsOptions, &_clsCades::put_CmsOptions, ""},
    {"CadesSigPolicyId", &_clsCades::get_CadesSigPolicyId, &_clsCades::put_CadesSigPolicyId, ""},
    {"CadesSigPolicyHash", &_clsCades::get_CadesSigPolicyHash, &_clsCades::put_CadesSigPolicyHash, ""},
    {"CadesSigPolicyUri", &_clsCades::get_CadesSigPolicyUri, &_clsCades::put_CadesSigPolicyUri, ""},
    {"TsaUrl", &_clsCades::get_TsaUrl, &_clsCades::put_TsaUrl, ""},
};

std::string read(_clsCades &c, Getter g)
{
    XString out;
    out.setFromUtf8("stale");
    (c.*g)(out);
    return out.getUtf8();
}

TEST(CadesOptionsTest, TextsDefaultSetCopied)
{
    for (const TextRow &row : kTexts) {
        SCOPED_TRACE(row.name);
        _clsCades fresh;
        EXPECT_EQ(read(fresh, row.get), row.byDefault);

        _clsCades set;
        XString v;
        v.setFromUtf8("value \xc3\xa9");
        (set.*row.put)(v);
        EXPECT_EQ(read(set, row.get), "value \xc3\xa9");
        // The other texts keep their defaults.
        for (const TextRow &other : kTexts) {
            if (&other != &row) {
                EXPECT_EQ(read(set, other.get), other.byDefault) << other.name;
            }
        }

        // Copying: set onto a fresh object, then defaults back over it.
        _clsCades copy;
        copy.copyCadesSettings(set);
        EXPECT_EQ(read(copy, row.get), "value \xc3\xa9");
        copy.copyCadesSettings(fresh);
        EXPECT_EQ(read(copy, row.get), row.byDefault);
        copy.copyCadesSettings(copy);
        EXPECT_EQ(read(copy, row.get), row.byDefault);
    }
    _clsCades on, off;
    on.put_CadesEnabled(true);
    off.copyCadesSettings(on);
    EXPECT_TRUE(off.get_CadesEnabled());
}

TEST(CadesOptionsTest, OptionsAsTheCmsCodeReadsThem)
{
    LogNull log;
    _clsCades c;
    // The defaults: the three signed attributes, no CMS options.
    EXPECT_TRUE(c.signedAttrOn("contentType", log));
    EXPECT_TRUE(c.signedAttrOn("signingTime", log));
    EXPECT_TRUE(c.signedAttrOn("messageDigest", log));
    EXPECT_FALSE(c.signedAttrOn("signingCertificateV2", log));
    EXPECT_FALSE(c.cmsOptionOn("NoCerts", log));

    XString attrs, opts;
    attrs.setFromUtf8("{\"contentType\":1,\"messageDigest\":1,\"signingCertificateV2\":1}");
    opts.setFromUtf8("{\"NoCerts\":true}");
    c.put_SigningAttributes(attrs);
    c.put_CmsOptions(opts);
    EXPECT_FALSE(c.signedAttrOn("signingTime", log));
    EXPECT_TRUE(c.signedAttrOn("signingCertificateV2", log));
    EXPECT_TRUE(c.cmsOptionOn("NoCerts", log));
    EXPECT_FALSE(c.cmsOptionOn("OmitAlgorithmIdNull", log));
}

} // namespace
