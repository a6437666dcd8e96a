// SfxConfig: the settings a self-extractor's stub acts on, kept as one XML document (root
// "SfxConfig", encoding "utf-8") that the writer stores in the archive as the argument
// "xmlConfig". The constructor creates AutoTemp 0, DeleteAfterSetup 0, ShowFin 0, ShowMain 1,
// ShowProgress 1, WaitForSetup 1, Encryption 0 and KeyLength 128; every other element is
// created when first set. Booleans are stored as "1" and "0" and read as true for "true" or a
// non-zero number. Element names are tag paths under the root.
//
// Not locked: it lives inside the zip object and is used under that object's lock.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class ClsXml;
class LogBase;

class SfxConfig {
public:
    SfxConfig();
    ~SfxConfig();

    void setExeConfigParam(const char *name, const char *valueUtf8);
    void SetExeConfigParam(XString &name, XString &value);
    // Empties value, then sets it to the element's content; false when there is no element.
    bool GetExeConfigParam(XString &name, XString &value);
    bool GetExeConfigParam2(const char *name, XString &value);
    int GetExeConfigParamInt(const char *name);
    void get_XmlConfig(XString &out);
    void get_XmlConfig2(StringBuffer &out);
    // Replaces the document with the parsed text; false (document kept) when it does not parse.
    bool put_XmlConfig(XString &xml, LogBase &log);

    // Text elements: "" for a missing element.
    void get_MainTitle(XString &out) { GetExeConfigParam2("MainTitle", out); }
    void put_MainTitle(XString &v) { setExeConfigParam("MainTitle", v.getUtf8()); }
    void get_MainCaption(XString &out) { GetExeConfigParam2("MainCaption", out); }
    void put_MainCaption(XString &v) { setExeConfigParam("MainCaption", v.getUtf8()); }
    void get_IconFile(XString &out) { GetExeConfigParam2("IconFile", out); }
    void put_IconFile(XString &v) { setExeConfigParam("IconFile", v.getUtf8()); }
    void get_UnzipDir(XString &out) { GetExeConfigParam2("UnzipDir", out); }
    void put_UnzipDir(XString &v) { setExeConfigParam("UnzipDir", v.getUtf8()); }
    void get_DefaultDir(XString &out) { GetExeConfigParam2("DefaultDir", out); }
    void put_DefaultDir(XString &v) { setExeConfigParam("DefaultDir", v.getUtf8()); }
    void get_SetupExe(XString &out) { GetExeConfigParam2("SetupExe", out); }
    void put_SetupExe(XString &v) { setExeConfigParam("SetupExe", v.getUtf8()); }
    void get_SetupExeArgs(XString &out) { GetExeConfigParam2("SetupExeArgs", out); }
    void put_SetupExeArgs(XString &v) { setExeConfigParam("SetupExeArgs", v.getUtf8()); }

    // Boolean elements.
    bool get_AutoTemp() { return getBool("AutoTemp"); }
    void put_AutoTemp(bool b) { putBool("AutoTemp", b); }
    bool get_DeleteAfterSetup() { return getBool("DeleteAfterSetup"); }
    void put_DeleteAfterSetup(bool b) { putBool("DeleteAfterSetup", b); }
    bool get_ShowFin() { return getBool("ShowFin"); }
    void put_ShowFin(bool b) { putBool("ShowFin", b); }
    bool get_ShowMain() { return getBool("ShowMain"); }
    void put_ShowMain(bool b) { putBool("ShowMain", b); }
    bool get_ShowProgress() { return getBool("ShowProgress"); }
    void put_ShowProgress(bool b) { putBool("ShowProgress", b); }
    bool get_WaitForSetup() { return getBool("WaitForSetup"); }
    void put_WaitForSetup(bool b) { putBool("WaitForSetup", b); }
    bool get_Encryption() { return getBool("Encryption"); }
    void put_Encryption(bool b) { putBool("Encryption", b); }
    int get_KeyLength() { return GetExeConfigParamInt("KeyLength"); }
    void put_KeyLength(int n);

    // True when "AutoTemp" is true or "UnzipDir" is not empty.
    bool HasPresetUnzipDir();

private:
    bool getBool(const char *name);
    void putBool(const char *name, bool b) { setExeConfigParam(name, b ? "1" : "0"); }
    void makeDefault();

    ClsXml *m_xml;

    SfxConfig(const SfxConfig &) = delete;
    SfxConfig &operator=(const SfxConfig &) = delete;
};

} // namespace velmora
