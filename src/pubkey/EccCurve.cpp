// The named-curve table and its lookups.
#include "pubkey/EccCurve.h"

#include <string.h>

#include "foundation/LogBase.h"

namespace velmora {

namespace {

// A static table of named curves is turned into ready-to-use curve objects. A name, an OID or a
// full set of domain numbers is matched to a row, and both the name and the OID path end in
// fillFromRow, which keeps the hex text, parses the numbers and derives the Montgomery constants.
// Loading by numbers builds candidates in a scratch object and copies the one that matches. The
// SSH and PuTTY lookups go back to the table through the name or OID stored in the object, so they
// need a successful load first.
struct CurveRow {
    const char *name;
    const char *oid;
    // Bytes needed for one field element, rounded up from the bit size: 521 bits give (521 + 7) /
    // 8 = 66.
    int byteLen;
    // Names loadCurveByName takes for the row. The input is lower-cased before the comparison, so
    // entries must be lower case, and the list must end in nullptr, which leaves room for five
    // names. The first entry repeats the row's name, because loadCurveByOid loads through that
    // name.
    const char *accepted[6];
    // True when the hex text of a is also kept in the object. The numeric a is loaded either way.
    bool ownA;
    const char *sshKeyType;
    const char *putty;
    const char *jwk;
    const char *sshCurve;  // the curve name of OpenSSH blobs, when OpenSSH knows the curve
    // Hexadecimal text, parsed with radix 16. Leading zeros do not change the parsed number, but
    // they stay in the hex text the object keeps.
    const char *p, *a, *b, *n, *gx, *gy;
};

// Domain parameters of SEC 2 and RFC 5639. a is the curve's coefficient on every row.
const CurveRow kCurves[] = {
    {"secp256r1", "1.2.840.10045.3.1.7", 32, {"secp256r1", "p-256", "prime256v1", "ecdsa-sha2-nistp256", "nistp256", nullptr}, false, "ecdsa-sha2-nistp256", "nistp256", "P-256", "nistp256",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {"secp384r1", "1.3.132.0.34", 48, {"secp384r1", "p-384", "ecdsa-sha2-nistp384", "nistp384", nullptr}, false, "ecdsa-sha2-nistp384", "nistp384", "P-384", "nistp384",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {"secp521r1", "1.3.132.0.35", 66, {"secp521r1", "p-521", "ecdsa-sha2-nistp521", "nistp521", nullptr}, false, "ecdsa-sha2-nistp521", "nistp521", "P-521", "nistp521",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650"},
    {"secp256k1", "1.3.132.0.10", 32, {"secp256k1", nullptr}, false, "ecdsa-sha2-secp256k1", "nistk256", "secp256k1", nullptr,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000007",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"},
    {"secp192r1", "1.2.840.10045.3.1.1", 24, {"secp192r1", "p-192", "prime192v1", nullptr}, false, "ecdsa-sha2-nistp192", "nistp256", "secp192r1", nullptr,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFC",
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "07192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    {"secp224r1", "1.3.132.0.33", 28, {"secp224r1", "p-224", "prime224v1", "ecdsa-sha2-nistp224", "nistp224", nullptr}, false, "ecdsa-sha2-nistp224", "nistp224", "secp224r1", nullptr,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFE",
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    {"brainpoolp160r1", "1.3.36.3.3.2.8.1.1.1", 20, {"brainpoolp160r1", nullptr}, true, "ecdsa-sha2-brainpoolP160r1", "nistp256", "brainpoolp160r1", nullptr,
     "E95E4A5F737059DC60DFC7AD95B3D8139515620F",
     "340E7BE2A280EB74E2BE61BADA745D97E8F7C300",
     "1E589A8595423412134FAA2DBDEC95C8D8675E58",
     "E95E4A5F737059DC60DF5991D45029409E60FC09",
     "BED5AF16EA3F6A4F62938C4631EB5AF7BDBCDBC3",
     "1667CB477A1A8EC338F94741669C976316DA6321"},
    {"brainpoolp192r1", "1.3.36.3.3.2.8.1.1.3", 24, {"brainpoolp192r1", nullptr}, true, "ecdsa-sha2-brainpoolP192r1", "nistp256", "brainpoolp192r1", nullptr,
     "C302F41D932A36CDA7A3463093D18DB78FCE476DE1A86297",
     "6A91174076B1E0E19C39C031FE8685C1CAE040E5C69A28EF",
     "469A28EF7C28CCA3DC721D044F4496BCCA7EF4146FBF25C9",
     "C302F41D932A36CDA7A3462F9E9E916B5BE8F1029AC4ACC1",
     "C0A0647EAAB6A48753B033C56CB0F0900A2F5C4853375FD6",
     "14B690866ABD5BB88B5F4828C1490002E6773FA2FA299B8F"},
    {"brainpoolp224r1", "1.3.36.3.3.2.8.1.1.5", 28, {"brainpoolp224r1", nullptr}, true, "ecdsa-sha2-brainpoolP224r1", "nistp256", "brainpoolp224r1", nullptr,
     "D7C134AA264366862A18302575D1D787B09F075797DA89F57EC8C0FF",
     "68A5E62CA9CE6C1C299803A6C1530B514E182AD8B0042A59CAD29F43",
     "2580F63CCFE44138870713B1A92369E33E2135D266DBB372386C400B",
     "D7C134AA264366862A18302575D0FB98D116BC4B6DDEBCA3A5A7939F",
     "0D9029AD2C7E5CF4340823B2A87DC68C9E4CE3174C1E6EFDEE12C07D",
     "58AA56F772C0726F24C6B89E4ECDAC24354B9E99CAA3F6D3761402CD"},
    {"brainpoolp256r1", "1.3.36.3.3.2.8.1.1.7", 32, {"brainpoolp256r1", nullptr}, true, "ecdsa-sha2-brainpoolP256r1", "nistp256", "brainpoolp256r1", nullptr,
     "A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377",
     "7D5A0975FC2C3057EEF67530417AFFE7FB8055C126DC5C6CE94A4B44F330B5D9",
     "26DC5C6CE94A4B44F330B5D9BBD77CBF958416295CF7E1CE6BCCDC18FF8C07B6",
     "A9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7",
     "8BD2AEB9CB7E57CB2C4B482FFC81B7AFB9DE27E1E3BD23C23A4453BD9ACE3262",
     "547EF835C3DAC4FD97F8461A14611DC9C27745132DED8E545C1D54C72F046997"},
    {"brainpoolp320r1", "1.3.36.3.3.2.8.1.1.9", 40, {"brainpoolp320r1", nullptr}, true, "ecdsa-sha2-brainpoolP320r1", "nistp256", "brainpoolp320r1", nullptr,
     "D35E472036BC4FB7E13C785ED201E065F98FCFA6F6F40DEF4F92B9EC7893EC28FCD412B1F1B32E27",
     "3EE30B568FBAB0F883CCEBD46D3F3BB8A2A73513F5EB79DA66190EB085FFA9F492F375A97D860EB4",
     "520883949DFDBC42D3AD198640688A6FE13F41349554B49ACC31DCCD884539816F5EB4AC8FB1F1A6",
     "D35E472036BC4FB7E13C785ED201E065F98FCFA5B68F12A32D482EC7EE8658E98691555B44C59311",
     "43BD7E9AFB53D8B85289BCC48EE5BFE6F20137D10A087EB6E7871E2A10A599C710AF8D0D39E20611",
     "14FDD05545EC1CC8AB4093247F77275E0743FFED117182EAA9C77877AAAC6AC7D35245D1692E8EE1"},
    {"brainpoolp384r1", "1.3.36.3.3.2.8.1.1.11", 48, {"brainpoolp384r1", nullptr}, true, "ecdsa-sha2-brainpoolP384r1", "nistp256", "brainpoolp384r1", nullptr,
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B412B1DA197FB71123ACD3A729901D1A71874700133107EC53",
     "7BC382C63D8C150C3C72080ACE05AFA0C2BEA28E4FB22787139165EFBA91F90F8AA5814A503AD4EB04A8C7DD22CE2826",
     "04A8C7DD22CE28268B39B55416F0447C2FB77DE107DCD2A62E880EA53EEB62D57CB4390295DBC9943AB78696FA504C11",
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B31F166E6CAC0425A7CF3AB6AF6B7FC3103B883202E9046565",
     "1D1C64F068CF45FFA2A63A81B7C13F6B8847A3E77EF14FE3DB7FCAFE0CBD10E8E826E03436D646AAEF87B2E247D4AF1E",
     "8ABE1D7520F9C2A45CB1EB8E95CFD55262B70B29FEEC5864E19C054FF99129280E4646217791811142820341263C5315"},
    {"brainpoolp512r1", "1.3.36.3.3.2.8.1.1.13", 64, {"brainpoolp512r1", nullptr}, true, "ecdsa-sha2-brainpoolP512r1", "nistp256", "brainpoolp512r1", nullptr,
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA703308717D4D9B009BC66842AECDA12AE6A380E62881FF2F2D82C68528AA6056583A48F3",
     "7830A3318B603B89E2327145AC234CC594CBDD8D3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CA",
     "3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CADC083E67984050B75EBAE5DD2809BD638016F723",
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA70330870553E5C414CA92619418661197FAC10471DB1D381085DDADDB58796829CA90069",
     "81AEE4BDD82ED9645A21322E9C4C6A9385ED9F70B5D916C1B43B62EEF4D0098EFF3B1F78E2D0D48D50D1687B93B97D5F7C6D5047406A5E688B352209BCB9F822",
     "7DDE385D566332ECC0EABFA9CF7822FDF209F70024A57B1AA000C55B881F8111B2DCDE494A5F485E5BCA4BD88A2763AED1CA2B2FA8F0540678CD1E0F3AD80892"},
};
// Derived from the array itself, so a new row is picked up by every loop without another edit.
const int kCurveCount = (int)(sizeof(kCurves) / sizeof(kCurves[0]));

// Exact, case-sensitive match on the row's main name, not its aliases. That is enough for the
// callers, since m_name is copied from this same column; a cleared object matches no row and gives
// -1.
int rowByName(const char *canonical)
{
    for (int i = 0; i < kCurveCount; ++i)
        if (strcmp(kCurves[i].name, canonical) == 0) return i;
    return -1;
}

} // namespace

// Starts in the same empty state that clearEccCurve restores: a byte length of 0 means no curve is
// loaded.
_vmEccCurve::_vmEccCurve() : m_byteLen(0), m_hasA(false), m_rho(0) {}

_vmEccCurve::~_vmEccCurve() {}

// Resets every field, so that neither a failed load nor a reload leaves parts of an earlier curve
// behind. A field added to the class has to be added here and in copyFromEccCurve.
void _vmEccCurve::clearEccCurve()
{
    m_byteLen = 0;
    m_name.clear();
    m_oid.clear();
    m_hexP.clear();
    m_hexA.clear();
    m_hasA = false;
    m_hexB.clear();
    m_hexN.clear();
    m_hexGx.clear();
    m_hexGy.clear();
    // The derived Montgomery values m_rr and m_aMont go with the domain numbers, as they are valid
    // only for the p they were computed from.
    mp_int *nums[] = {&m_p, &m_a, &m_b, &m_n, &m_gx, &m_gy, &m_rr, &m_aMont};
    for (mp_int *m : nums) VelmoraMp::mp_zero(*m);
    m_rho = 0;
}

void _vmEccCurve::copyFromEccCurve(const _vmEccCurve &src)
{
    // Without this check a self-copy would pass each string its own contents as the source.
    if (&src == this) return;
    m_byteLen = src.m_byteLen;
    m_name.setString(src.m_name);
    m_oid.setString(src.m_oid);
    m_hexP.setString(src.m_hexP);
    m_hexA.setString(src.m_hexA);
    m_hasA = src.m_hasA;
    m_hexB.setString(src.m_hexB);
    m_hexN.setString(src.m_hexN);
    m_hexGx.setString(src.m_hexGx);
    m_hexGy.setString(src.m_hexGy);
    m_p = src.m_p;
    m_a = src.m_a;
    m_b = src.m_b;
    m_n = src.m_n;
    m_gx = src.m_gx;
    m_gy = src.m_gy;
    // The Montgomery values are copied rather than recomputed; they stay right because m_p is
    // copied with them.
    m_rho = src.m_rho;
    m_rr = src.m_rr;
    m_aMont = src.m_aMont;
}

// Fills the object from a table row, which must be in 0..kCurveCount-1 as no check is made here.
// The caller clears the object first. On failure the object is cleared again, so a caller sees
// either a whole curve or an empty one.
bool _vmEccCurve::fillFromRow(int row, LogBase &log)
{
    const CurveRow &r = kCurves[row];
    m_name.setString(r.name);
    m_oid.setString(r.oid);
    m_hexP.setString(r.p);
    m_hasA = r.ownA;
    // Rows without ownA leave m_hexA as it was, so it is empty only because loadCurveByName
    // cleared the object beforehand.
    if (r.ownA) m_hexA.setString(r.a);
    m_hexB.setString(r.b);
    m_hexN.setString(r.n);
    m_hexGx.setString(r.gx);
    m_hexGy.setString(r.gy);
    if (!VelmoraMp::mpint_from_radix(m_p, r.p, 16) || !VelmoraMp::mpint_from_radix(m_a, r.a, 16) ||
        !VelmoraMp::mpint_from_radix(m_b, r.b, 16) || !VelmoraMp::mpint_from_radix(m_n, r.n, 16) ||
        !VelmoraMp::mpint_from_radix(m_gx, r.gx, 16) || !VelmoraMp::mpint_from_radix(m_gy, r.gy, 16)) {
        log.LogError("Big integer calculations failed.");
        clearEccCurve();
        return false;
    }
    mp_int rmod;
    // The steps depend on each other: setup derives m_rho from p, normalization gives R mod p,
    // squaring that gives m_rr = R^2 mod p, and a times R mod p gives m_aMont. With small numbers,
    // p = 23, R = 32 and a = 20: R mod p = 9, m_rr = 81 mod 23 = 12, m_aMont = 180 mod 23 = 19.
    // These functions return 0 on success, unlike mpint_from_radix above, which returns true.
    if (VelmoraMp::mp_montgomery_setup(m_p, m_rho) != 0 || VelmoraMp::mp_montgomery_normalization(rmod, m_p) != 0 ||
        VelmoraMp::mp_mulmod(rmod, rmod, m_p, m_rr) != 0 || VelmoraMp::mp_mulmod(m_a, rmod, m_p, m_aMont) != 0) {
        log.LogError("Big integer calculations failed.");
        clearEccCurve();
        return false;
    }
    // Set last, so the length becomes nonzero only once all numbers and constants are in place.
    m_byteLen = r.byteLen;
    return true;
}

// Tries the aliases first and then takes the text as an OID. The object is cleared before anything
// is looked up, so an unknown or null name also drops the curve it held.
bool _vmEccCurve::loadCurveByName(const char *name, LogBase &log)
{
    LogContextExitor ctx(log, "loadCurveByName");
    if (log.m_verboseLogging) log.LogData("name", name ? name : "");
    clearEccCurve();
    if (!name) {
        log.LogError("Unsupported ECC curve..");
        return false;
    }
    StringBuffer s;
    s.append(name);
    // Trimming and lower-casing act on a copy, so " P-256 " becomes "p-256" and finds the
    // secp256r1 row.
    s.trim2();
    s.toLowerCase();
    for (int i = 0; i < kCurveCount; ++i)
        for (int j = 0; kCurves[i].accepted[j]; ++j)
            if (s.equals(kCurves[i].accepted[j])) return fillFromRow(i, log);
    StringBuffer oid;
    oid.append(name);
    // The OID attempt uses the text as the caller gave it, not the trimmed copy. If it fails,
    // loadCurveByOid has already logged its own error, so two errors appear for one unknown name.
    if (loadCurveByOid(oid, log)) return true;
    log.LogError("Unsupported ECC curve..");
    return false;
}

bool _vmEccCurve::loadCurveByOid(StringBuffer &oid, LogBase &log)
{
    LogContextExitor ctx(log, "loadCurveByOid");
    if (log.m_verboseLogging) log.LogDataSb("oid", oid);
    // Loading goes back through loadCurveByName with the row's main name. That name is among the
    // row's aliases, so the second call matches at once and the two methods cannot call each other
    // endlessly.
    for (int i = 0; i < kCurveCount; ++i)
        if (oid.equals(kCurves[i].oid)) return loadCurveByName(kCurves[i].name, log);
    clearEccCurve();
    log.LogError("Unsupported ECC curve.");
    return false;
}

// Recognises explicit parameters only when all six numbers equal those of one table row; a known
// curve with a different base point is refused. The comparison is between numbers, so leading
// zeros in the source encoding play no part.
bool _vmEccCurve::loadCurveByParams(const mp_int &p, const mp_int &a, const mp_int &b, const mp_int &n,
                                    const mp_int &gx, const mp_int &gy, LogBase &log)
{
    LogContextExitor ctx(log, "loadCurveByParams");
    // Candidates are built in a scratch object, so this object stays unchanged during the search
    // and the arguments may even refer to its own numbers.
    _vmEccCurve c;
    // Keeps the messages of the trial loads out of the caller's log.
    LogNull quiet;
    for (int i = 0; i < kCurveCount; ++i) {
        // A row that fails to load is passed over and the search goes on with the next one.
        if (!c.loadCurveByName(kCurves[i].name, quiet)) continue;
        if (VelmoraMp::mp_cmp(c.m_p, p) == 0 && VelmoraMp::mp_cmp(c.m_a, a) == 0 &&
            VelmoraMp::mp_cmp(c.m_b, b) == 0 && VelmoraMp::mp_cmp(c.m_n, n) == 0 &&
            VelmoraMp::mp_cmp(c.m_gx, gx) == 0 && VelmoraMp::mp_cmp(c.m_gy, gy) == 0) {
            copyFromEccCurve(c);
            return true;
        }
    }
    clearEccCurve();
    log.LogError("The explicit curve parameters are not those of a supported named curve.");
    return false;
}

// The result points to static text that the caller must not free. An object with no curve loaded
// gives "nistp256" instead of a null pointer.
const char *_vmEccCurve::puttyCurveName() const
{
    const int row = rowByName(m_name.getString());
    return row < 0 ? "nistp256" : kCurves[row].putty;
}

// Null has two causes: no curve is loaded, or the row has no OpenSSH name, as with secp256k1.
// Callers must test for it before using the text.
const char *_vmEccCurve::sshCurveName() const
{
    const int row = rowByName(m_name.getString());
    return row < 0 ? nullptr : kCurves[row].sshCurve;
}

// Finds the row by the stored OID and appends its key type to out, keeping whatever out already
// holds. With no curve loaded no row matches, and out is left untouched.
bool _vmEccCurve::getPpkType(StringBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "getPpkType");
    for (int i = 0; i < kCurveCount; ++i)
        if (m_oid.equals(kCurves[i].oid)) return out.append(kCurves[i].sshKeyType);
    log.LogError("Unsupported ecdsa curve.");
    return false;
}

} // namespace velmora
