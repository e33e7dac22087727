#pragma once

#include <string>

// The per-user settings store: values read by name with a default, written by name. A value
// that is missing, or cannot be read as the wanted type, reads as the default. A store that
// cannot be read or written never fails the caller: reads then give the defaults and writes are
// lost.
class ISettings {
  public:
    virtual ~ISettings() = default;
    virtual std::string ReadString(const std::string& name, const std::string& fallback) = 0;
    virtual int ReadInt(const std::string& name, int fallback) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    virtual void WriteInt(const std::string& name, int value) = 0;
    // A value that people write by hand and the program only reads: the text as it was written,
    // also where the store's reader would read something else into it (a typed value, a list,
    // the part before a comment), so that a value that cannot be used is seen, and reported, as
    // it was written. Such a value stays as written when the program writes the store again.
    virtual std::string ReadAsWritten(const std::string& name, const std::string& fallback) {
        return ReadString(name, fallback);
    }
};

// The names under which the values are stored; their spelling ("Prefered") is part of the format.
inline constexpr const char* SETTING_CAB_BLOCK = "PreferedCabBlock";   // string, default "1"
inline constexpr const char* SETTING_ASSOCIATE = "AssociateSyxFiles";  // int, default 0
inline constexpr const char* SETTING_PINNED = "Pinned";                // int, default 0
inline constexpr const char* SETTING_LAST_FOLDER = "Last Folder";      // string, default empty
inline constexpr const char* SETTING_ITEM_LIST = "ItemList";           // int, default 0 (hidden)
// The AxeChange site: a host, host:port, or an http:// or https:// base URL. Read only, as
// written (ReadAsWritten); empty means the site's public address.
inline constexpr const char* SETTING_AXECHANGE_HOST = "AxeChangeHost";
// The window's size while the item list shows (ints, 0: not kept yet), and the list's column
// widths in pixels, by column, separated by commas (string, empty: not kept yet).
inline constexpr const char* SETTING_ITEM_LIST_WIDTH = "ItemListWidth";
inline constexpr const char* SETTING_ITEM_LIST_HEIGHT = "ItemListHeight";
inline constexpr const char* SETTING_ITEM_LIST_COLUMNS = "ItemListColumns";
