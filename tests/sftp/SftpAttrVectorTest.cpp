// ATTRS against asyncssh's SFTPAttrs.encode(v): for every field valid in each version, alone
// and all together, our decoder reads asyncssh's bytes whole and our encoder writes them
// back byte for byte. Vectors are made by a Python script at test time.
//
// Left out: BITS in version 5, where asyncssh writes attrib-bits and attrib-bits-valid while
// draft-ietf-secsh-filexfer-05 section 5 has attrib-bits alone.
#include <gtest/gtest.h>

#include <sstream>

#include "SftpPeers.h"
#include "common/TestTools.h"
#include "sftp/SFtpFileAttr.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Runs a Python script that produces reference attribute bytes and checks our code against them in
// both directions. loadVectors turns each printed line of version, name and hex into a Vector; the
// test unpacks each one it does not leave out into a fresh SFtpFileAttr and packs that object
// again at the same version. Only that object links the two steps, so a field dropped in decoding
// shows up as a difference in the bytes written.
const char *const kVectorScript = R"PY(
import warnings; warnings.filterwarnings('ignore')
from asyncssh.sftp import SFTPAttrs
common = dict(size=123456789, permissions=0o100644)
v3 = dict(common, uid=1000, gid=100, atime=1600000000, mtime=1700000000, extended=[(b'a@x', b'1'), (b'b@y', b'')])
v4 = dict(common, type=1, owner='alice', group='staff', atime=1600000000, atime_ns=5, crtime=1500000000, crtime_ns=6,
          mtime=1700000000, mtime_ns=7, acl=b'acl-bytes', extended=[(b'k', b'v')])
v5 = dict(v4, type=2)
v6 = dict(v4, type=3, alloc_size=4096, ctime=1650000000, ctime_ns=8, attrib_bits=0x5, attrib_valid=0x7ff, text_hint=2,
          mime_type='text/plain', nlink=3, untrans_name='raw-name')
groups = {'uid': ('uid', 'gid'), 'owner': ('owner', 'group'), 'atime': ('atime', 'mtime'), 'attrib_bits': ('attrib_bits', 'attrib_valid')}
for v, f in ((3, v3), (4, v4), (5, v5), (6, v6)):
    names = [k for k in f if k not in ('gid', 'group', 'attrib_valid', 'type') and not (v == 3 and k == 'mtime')]
    for n in names:
        keys = groups.get(n, (n,))
        if v == 3 and n == 'atime': keys = ('atime', 'mtime')
        elif n == 'atime': keys = ('atime',)
        if n.endswith('_ns'): keys = (n[:-3], n)
        kw = {k: f[k] for k in keys}
        if v > 3 and 'type' in f: kw['type'] = f['type']
        print(v, n, SFTPAttrs(**kw).encode(v).hex())
    print(v, 'all', SFTPAttrs(**f).encode(v).hex())
)PY";

// The name is the field that was set, or "all". Fields that travel together are set together under
// one name: uid covers uid and gid, version 3 atime also sets mtime, and atime_ns sets atime with
// it.
struct Vector {
    unsigned version;
    std::string name;
    DataBuffer bytes;
};

// An empty result means there is nothing to test, and why then holds the reason for the skip.
std::vector<Vector> loadVectors(std::string &why)
{
    std::vector<Vector> out;
    if (sshtest::sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") != 0) {
        why = "python3-asyncssh is not installed";
        return out;
    }
    const std::string path = nettest::PythonPeer::writeScript(kVectorScript);
    std::string text;
    testcommon::runTool("/usr/bin/python3 -W ignore " + path + " 2>/dev/null", nullptr, text, 60);
    unlink(path.c_str());
    std::istringstream in(text);
    Vector v;
    std::string hex;
    // Splitting on white space works because no hex column is empty: even a lone field is preceded
    // by its flags word.
    while (in >> v.version >> v.name >> hex) {
        // v is reused for each line and the decoder appends, so old bytes must go first.
        v.bytes.clear();
        v.bytes.appendEncoded(hex.c_str(), "hex");
        out.push_back(v);
    }
    if (out.empty())
        why = "the vector script gave nothing: " + text;
    return out;
}

std::string hexOf(const DataBuffer &d)
{
    StringBuffer s;
    s.appendHexDataNoWS(d.getData2(), d.getSize(), false);
    return s.getString();
}

} // namespace

TEST(SftpAttrVectors, AgreeWithAsyncSsh)
{
    std::string why;
    const std::vector<Vector> vectors = loadVectors(why);
    if (vectors.empty())
        VM_SKIP_FOR(why);
    // A full run prints 50 lines: 6 for version 3, 12 each for versions 4 and 5, and 20 for
    // version 6. The lower bound catches a script that stopped partway, for example 30 lines if
    // version 6 gave none.
    EXPECT_GE(vectors.size(), 40u);
    for (const Vector &v : vectors) {
        if (v.version == 5 && v.name == "attrib_bits")
            continue;
        if (v.version == 5 && v.name == "all")
            continue;
        SFtpFileAttr a;
        LogNull log;
        unsigned pos = 0;
        ASSERT_TRUE(a.unpackFileAttr(v.version, pos, v.bytes, log)) << v.version << " " << v.name;
        // Successful decoding is not enough: pos must have moved from 0 to the end, or trailing
        // bytes were left unread.
        EXPECT_EQ(v.bytes.getSize(), pos) << v.version << " " << v.name;
        DataBuffer ours;
        a.packFileAttr(v.version, ours, log);
        EXPECT_EQ(hexOf(v.bytes), hexOf(ours)) << v.version << " " << v.name;
        if (v.name == "all") {
            EXPECT_EQ(123456789, a.m_size);
            EXPECT_EQ(0100644u, a.m_permissions);
            // Version 3 carries numeric ids and 32-bit times; the later versions carry owner names
            // and times with separate nanoseconds, so they are read through other members.
            if (v.version == 3) {
                EXPECT_EQ(1000u, a.m_uid);
                EXPECT_EQ(1700000000u, a.m_lastModifiedTime32);
                // The script gives two extended pairs, the second with an empty value, which must
                // still count.
                EXPECT_EQ(2, a.m_extAttrTypes->getSize());
            } else {
                XString o;
                a.getOwner(o);
                EXPECT_STREQ("alice", o.getUtf8());
                EXPECT_EQ(1700000000, a.get_mtime());
                EXPECT_EQ(7u, a.get_mtimeNsec());
            }
            if (v.version == 6) {
                EXPECT_EQ(4096u, a.get_allocSize());
                EXPECT_EQ(1650000000, a.get_attrTime());
                EXPECT_EQ(0x7ffu, a.get_attribBitsValid());
                EXPECT_EQ(3u, a.get_linkCount());
                EXPECT_EQ(3, a.m_fileType);
            }
        }
    }
}
