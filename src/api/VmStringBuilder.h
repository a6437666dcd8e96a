// VmStringBuilder: the public handle of the string builder object (velmora::ClsStringBuilder),
// a char handle of the VmMultiByteBase pattern. Other handles take it as an argument and
// work on its text (VmHashtable::ToXmlSb, VmStringTable::AppendFromSb,
// VmSecureString::AppendSb). Text goes in and out by the handle's Utf8 flag.
#pragma once

#include "api/VmMultiByteBase.h"

class VmStringBuilder : public VmMultiByteBase {
public:
    VmStringBuilder();
    // A handle without a builder; assignment changes nothing.
    VmStringBuilder(const VmStringBuilder &);
    VmStringBuilder &operator=(const VmStringBuilder &) { return *this; }
    ~VmStringBuilder() override;
    static VmStringBuilder *createNew();

    int get_Length();
    bool Append(const char *text);
    void Clear();
    bool GetAsString(VmString &out);
    const char *getAsString();
    bool SetString(const char *text);
};
