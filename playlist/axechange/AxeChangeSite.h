#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"

// The site's public address, used when the "AxeChangeHost" setting is empty.
inline constexpr const char* AXECHANGE_DEFAULT_HOST = "axechange.fractalaudio.com";

// Model bytes of the Axe-Fx II XL, whose presets have a listing of their own, and of the XL+,
// which takes the XL's presets.
inline constexpr uint8_t AXECHANGE_XL_MODEL = 0x06;
inline constexpr uint8_t AXECHANGE_XL_PLUS_MODEL = 0x07;

// Limits of the listing and of an item's download: besides the waits for data, a whole request
// takes at most 120 s, a listing page at most 16 MB and an item at most 4 MB (the largest items
// on the site, banks, are under 1 MB).
inline constexpr uint64_t MEGABYTE = 1024 * 1024;
inline constexpr t_httptimeouts AXECHANGE_LISTING_TIMEOUTS{10000, 10000,  10000,
                                                           5,     120000, 16 * MEGABYTE};
inline constexpr t_httptimeouts AXECHANGE_DOWNLOAD_TIMEOUTS{10000, 60000,  60000,
                                                            5,     120000, 4 * MEGABYTE};

// What a request of the AxeChange source that failed in the connection or the HTTP exchange
// tells the user.
inline constexpr const char* TEXT_AXECHANGE_ERROR =
    "Error connecting to AxeChange.\nCheck your internet connection.";

// What a request that went past one of its limits tells the user, naming the limit: `what` is
// "listing" or "item" ("The AxeChange listing is larger than 16 MB").
std::string AxeChangeTooLargeText(const char* what, const t_httptimeouts& limits);
std::string AxeChangeTookTooLongText(const char* what, const t_httptimeouts& limits);

// The base URL ("http://host[:port]", no trailing slash) for the "AxeChangeHost" setting: a host
// or host:port goes over plain HTTP; an http:// or https:// URL (the scheme in any letter case)
// with a host, an optional port and an optional path is taken as it is. An empty setting gives
// the site's public address. Anything else (another scheme, a list, spaces, user names, queries)
// gives none: the setting is not usable, and no address stands in for it.
std::optional<std::string> AxeChangeBaseUrl(const std::string& setting);

// The message for a setting that AxeChangeBaseUrl does not accept, naming the setting and its
// value.
std::string AxeChangeBadHostText(const std::string& setting);

// The two listings of the site: presets, and cabs (impulse responses).
enum class AxeChangeListing { Presets, Cabs };

// The listing page. The preset listing depends on the device's model byte: the XL and the XL+
// have their own.
std::string AxeChangeListingUrl(const std::string& baseUrl, AxeChangeListing listing,
                                uint8_t deviceModel);

// The download of one item of the listing.
std::string AxeChangeDownloadUrl(const std::string& baseUrl, AxeChangeListing listing, int32_t id);

// The name an item is saved under: "axechange_preset_<id>.syx" or "axechange_cab_<id>.syx".
std::string AxeChangeFileName(AxeChangeListing listing, int32_t id);

// One item of a listing page: its id and the page's name for it.
struct t_listingitem {
    int32_t id = 0;
    std::string name;
};

// The items of a listing page, in page order, read in one walk over it. The page is plain bytes:
// no HTML is parsed. Every odd-numbered "<td class='name'>" cell (the 1st, 3rd, ...) gives an
// id: its text read as a decimal number with leading white space and a sign allowed (no digits
// give 0, numbers out of range are clipped). A cell with no "<" after it gives 0 and ends the
// page. The even-numbered cells are passed over for ids; each gives the name of the id before
// it: its text (tags left out, entities decoded, white space made single spaces), running to
// its "</td" or the next cell. The name is empty when no such cell follows.
std::vector<t_listingitem> ScrapeAxeChangeListing(const std::vector<uint8_t>& page);
// The ids of ScrapeAxeChangeListing alone.
std::vector<int32_t> ScrapeAxeChangeIds(const std::vector<uint8_t>& page);
// The names of ScrapeAxeChangeListing alone, one for each id.
std::vector<std::string> ScrapeAxeChangeNames(const std::vector<uint8_t>& page);

// True when downloaded bytes look like a .syx image (they begin a SysEx message) rather than,
// say, an error page that the site sent with status 200.
bool LooksLikeSyx(const std::vector<uint8_t>& bytes);
