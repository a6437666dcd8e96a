// ClsDtObj: the implementation object behind VmDtObj, a plain record of year, month, day,
// hour, minute, second and a UTC flag (a new one reads 1900-01-01 00:00:00 local).
//
// Serialised form: "year month day hour minute second utc" in decimal with single spaces,
// utc 0 or 1 (for example "2021 1 5 10 20 30 1"). Serialize first clamps the fields in the
// object itself into their calendar ranges; the fields are otherwise stored as given.
//
// Each method holds the object's lock.
#pragma once

#include "api/ClsBase.h"

namespace velmora {

class XString;

class ClsDtObj : public ClsBase {
public:
    ClsDtObj();
    ~ClsDtObj() override {}
    // Null when allocation fails.
    static ClsDtObj *createNewCls();

    bool _toString(XString &out) override { return Serialize(out); }
    void dotNetDispose() override {}

    int get_Year();
    void put_Year(int v);
    int get_Month();
    void put_Month(int v);
    int get_Day();
    void put_Day(int v);
    int get_Hour();
    void put_Hour(int v);
    int get_Minute();
    void put_Minute(int v);
    int get_Second();
    void put_Second(int v);
    bool get_Utc();
    void put_Utc(bool b);
    // year - 1900 and month - 1 (struct tm style).
    int get_StructTmYear();
    void put_StructTmYear(int v);
    int get_StructTmMonth();
    void put_StructTmMonth(int v);

    // Clamps the fields (year 1..9999, month 1..12, day 1..31, hour 0..23, minute and second
    // 0..59), then out = the serialised text; true.
    bool Serialize(XString &out);
    // Scans the seven numbers straight into the fields (those read before a failure keep
    // their new values); the UTC flag is the seventh number != 0. True when all seven were
    // read.
    bool DeSerialize(const char *text);

private:
    int m_month;
    int m_day;
    int m_year;
    int m_hour;
    int m_minute;
    int m_second;
    bool m_utc;
};

} // namespace velmora
