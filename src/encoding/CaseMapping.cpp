// Simple case mapping of UTF-16 units; see CaseMapping.h.
#include "encoding/CaseMapping.h"

namespace velmora {

namespace {

// Maps single UTF-16 units between cases, trying cheap range rules first and falling back to a
// bucket lookup that returns the unit unchanged when no pair matches. The two public methods
// mirror each other's ranges, so a range changed in one needs the same change in the other. Units
// that break a block's pattern are left out of its range on purpose and reach the tables.
unsigned short fromBuckets(const uint16_t (*map)[CaseMapping::kBucketPairs][2], unsigned short u)
{
    const uint16_t(*b)[2] = map[u % CaseMapping::kBuckets];
    for (int i = 0; i < CaseMapping::kBucketPairs && b[i][0]; i++)
        if (b[i][0] == u) return b[i][1];
    return u;
}

} // namespace

unsigned short CaseMapping::upperToLower(unsigned short u)
{
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? (unsigned short)(u + 0x20) : u;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no case.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return (unsigned short)(u + 0x20);
    // Capitals are even here: 0x100 becomes 0x101, and 0x101 stays. The range stops before 0x130
    // and 0x131, the dotted capital and dotless small i, which are not a pair.
    if (u >= 0x100 && u <= 0x12F) return (u & 1) ? u : (unsigned short)(u + 1);
    if (u >= 0x132 && u <= 0x137) return (u & 1) ? u : (unsigned short)(u + 1);
    // The parity flips, as capitals are odd from here: 0x139 becomes 0x13A. 0x138 lies between the
    // two runs and goes to the table.
    if (u >= 0x139 && u <= 0x148) return (u & 1) ? (unsigned short)(u + 1) : u;
    if (u >= 0x14A && u <= 0x177) return (u & 1) ? u : (unsigned short)(u + 1);
    if (u >= 0x179 && u <= 0x17E) return (u & 1) ? (unsigned short)(u + 1) : u;
    if (u >= 0x400 && u <= 0x40F) return (unsigned short)(u + 0x50);
    if (u >= 0x410 && u <= 0x42F) return (unsigned short)(u + 0x20);
    // The gap at 0x3A2 keeps that unassigned position from being mapped.
    if ((u >= 0x391 && u <= 0x3A1) || (u >= 0x3A3 && u <= 0x3AB)) return (unsigned short)(u + 0x20);
    if ((u >= 0x460 && u <= 0x481) || (u >= 0x48A && u <= 0x4BF) || (u >= 0x4D0 && u <= 0x52F))
        return (u & 1) ? u : (unsigned short)(u + 1);
    // Odd capitals again, 0x4C1 to 0x4C2; 0x4C0 and 0x4CF fall outside the pairs.
    if (u >= 0x4C1 && u <= 0x4CE) return (u & 1) ? (unsigned short)(u + 1) : u;
    return fromBuckets(_vmFromUpperMap, u);
}

unsigned short CaseMapping::lowerToUpper(unsigned short u)
{
    if (u < 0x80) return (u >= 'a' && u <= 'z') ? (unsigned short)(u - 0x20) : u;
    // 0xF7 is the division sign. 0xDF and 0xFF are outside the range because subtracting 0x20
    // would give a wrong unit.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return (unsigned short)(u - 0x20);
    if (u >= 0x100 && u <= 0x12F) return (u & 1) ? (unsigned short)(u - 1) : u;
    if (u >= 0x132 && u <= 0x137) return (u & 1) ? (unsigned short)(u - 1) : u;
    if (u >= 0x139 && u <= 0x148) return (u & 1) ? u : (unsigned short)(u - 1);
    if (u >= 0x14A && u <= 0x177) return (u & 1) ? (unsigned short)(u - 1) : u;
    if (u >= 0x179 && u <= 0x17E) return (u & 1) ? u : (unsigned short)(u - 1);
    if (u >= 0x450 && u <= 0x45F) return (unsigned short)(u - 0x50);
    if (u >= 0x430 && u <= 0x44F) return (unsigned short)(u - 0x20);
    // 0x3C2, the final sigma, is excluded: subtracting 0x20 would give the unassigned 0x3A2.
    if ((u >= 0x3B1 && u <= 0x3C1) || (u >= 0x3C3 && u <= 0x3CB)) return (unsigned short)(u - 0x20);
    if ((u >= 0x460 && u <= 0x481) || (u >= 0x48A && u <= 0x4BF) || (u >= 0x4D0 && u <= 0x52F))
        return (u & 1) ? (unsigned short)(u - 1) : u;
    if (u >= 0x4C1 && u <= 0x4CE) return (u & 1) ? u : (unsigned short)(u - 1);
    return fromBuckets(_vmFromLowerMap, u);
}

} // namespace velmora
