// Simple (one unit to one unit) case mapping of UTF-16 code units by the Unicode Character
// Database: the simple lowercase and uppercase mappings of the Basic Multilingual Plane
// (UnicodeData.txt fields 12 and 13). Units without a mapping, surrogates and 0 come back
// unchanged; ASCII maps A-Z / a-z only, whatever the locale.
//
// The common blocks (Latin-1, Latin Extended-A, Greek, Cyrillic) are answered by range rules
// that follow the database exactly; everything else by the generated tables of
// CaseMappingData.cpp (tools/unicode/gen_case_tables.py): 100 buckets per direction, bucket b
// holding the (from, to) pairs of the units u with u % 100 == b, ended by a pair whose from is
// 0 unless the bucket is full. The tables are constants: any thread may call at any time.
#pragma once

#include <cstdint>

namespace velmora {

class CaseMapping {
public:
    virtual ~CaseMapping() {}
    static unsigned short upperToLower(unsigned short unit);
    static unsigned short lowerToUpper(unsigned short unit);

    // The generated bucket tables (capital to small, and small to capital).
    static const int kBuckets = 100;
    static const int kBucketPairs = 50;
};

extern const uint16_t _vmFromUpperMap[CaseMapping::kBuckets][CaseMapping::kBucketPairs][2];
extern const uint16_t _vmFromLowerMap[CaseMapping::kBuckets][CaseMapping::kBucketPairs][2];

} // namespace velmora
