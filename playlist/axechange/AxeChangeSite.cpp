/*
 * Turns the host setting into a checked base URL, builds request URLs on it, and scrapes ids and
 * names out of a listing page's raw bytes. The functions keep no state between calls, so the
 * caller carries results from one to the next. The URL builders only append text: they rely on
 * AxeChangeBaseUrl having checked the host and removed trailing slashes. The id list and the name
 * list come from the same walk over the page, so for one page they match index by index.
 */
#include "AxeChangeSite.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

namespace {

// Matched byte for byte, so a cell with other quoting, letter case or further attributes is not
// seen at all.
constexpr std::string_view NAME_MARKER = "<td class='name'>";

// Only `text` is lowered, so `prefix` must be given in lower case or it can never match.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The cell text [begin, end) read the way atol reads a number.
int32_t ReadId(const std::vector<uint8_t>& page, size_t begin, size_t end) {
    size_t i = begin;
    while (i < end && IsSpace(page[i]))
        ++i;
    bool negative = false;
    if (i < end && (page[i] == '+' || page[i] == '-')) {
        negative = page[i] == '-';
        ++i;
    }
    // One above the int32_t maximum, so that "-2147483648" can still be reached. Clipping after
    // each digit keeps value * 10 + 9 far inside int64_t however many digits the cell holds.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < end && page[i] >= '0' && page[i] <= '9'; ++i)
        value = std::min(limit, value * 10 + (page[i] - '0'));
    // `value` is at most 2147483648 here: negated it just fits int32_t, while the positive case
    // must be clipped once more to 2147483647.
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// "name", "name:port", "[v6]" or "[v6]:port", the port 1 to 65535.
bool IsHostAndPort(std::string_view text) {
    // Ends up one past the host. For "[::1]:8080" the bracket is at 4, `end` becomes 5, text[5] is
    // the colon and "8080" is the port.
    size_t end = 0;
    if (!text.empty() && text.front() == '[') {
        end = text.find(']');
        // Refuses a bracket that is never closed, and "[]" with nothing inside.
        if (end == std::string_view::npos || end == 1)
            return false;
        for (char c : text.substr(1, end - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        ++end;
    } else {
        while (end < text.size() && IsHostCharacter(text[end]))
            ++end;
        if (end == 0 || text[0] == '-' || text[0] == '.')
            return false;
    }
    if (end == text.size())
        return true;
    // After the host only a colon with one to five characters may follow. This also turns away
    // "user@host", where the scan stops at "@". The length limit keeps `port` at 99999 or less, so
    // the sum below cannot overflow.
    if (text[end] != ':' || end + 1 == text.size() || text.size() - end - 1 > 5)
        return false;
    long port = 0;
    for (char c : text.substr(end + 1)) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535;
}

// A path of a base URL: "/" and what may stand in a path without escaping, no query or
// fragment.
bool IsBasePath(std::string_view path) {
    // An empty path passes, which is the usual case of a bare host.
    for (char c : path)
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string_view("/-._~%!$&'()*+;=:").find(c) == std::string_view::npos)
            return false;
    return true;
}

// Picks the largest unit that divides the size exactly, so the text never rounds: 16777216 gives
// "16 MB", 1536 gives "1536 bytes".
std::string SizeText(uint64_t bytes) {
    if (bytes % MEGABYTE == 0)
        return std::to_string(bytes / MEGABYTE) + " MB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

// The text of a cell [begin, end) as a reader sees it: tags left out, the common character
// entities decoded, runs of white space made one space, none at either end.
std::string CellText(std::string_view cell) {
    static constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},  {"&quot;", '"'},
        {"&#39;", '\''}, {"&apos;", '\''}, {"&nbsp;", ' '}};
    std::string text;
    bool inTag = false;
    for (size_t i = 0; i < cell.size(); ++i) {
        char c = cell[i];
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        // A tag counts as white space, so "A<br>B" becomes "A B" and not "AB". A tag that is never
        // closed swallows the rest of the cell.
        if (c == '<') {
            inTag = true;
            c = ' ';
        } else if (c == '&') {
            // Each entity is decoded once and its result is not looked at again: "&lt;" adds a
            // plain "<" without opening a tag, and "&amp;lt;" gives "&lt;". An "&" that begins
            // none of these stays as it is.
            for (const auto& [entity, decoded] : ENTITIES) {
                if (cell.substr(i, entity.size()) == entity) {
                    c = decoded;
                    i += entity.size() - 1;
                    break;
                }
            }
        }
        // Runs after entity decoding, so "&nbsp;" is merged with the white space around it.
        // Leading space is dropped because `text` is still empty.
        if (IsSpace(static_cast<uint8_t>(c))) {
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else {
            text += c;
        }
    }
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

std::string AxeChangeTooLargeText(const char* what, const t_httptimeouts& limits) {
    return std::string("The AxeChange ") + what + " is larger than " +
           SizeText(limits.maxBodyBytes);
}

std::string AxeChangeTookTooLongText(const char* what, const t_httptimeouts& limits) {
    // Rounds up to whole seconds: 1500 ms gives 2, and 120000 ms gives exactly 120.
    const long seconds = (limits.totalMs + 999) / 1000;
    return std::string("The AxeChange ") + what + " took longer than " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

std::optional<std::string> AxeChangeBaseUrl(const std::string& setting) {
    const auto first = setting.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string("http://") + AXECHANGE_DEFAULT_HOST;
    const auto last = setting.find_last_not_of(" \t\r\n");
    std::string url = setting.substr(first, last - first + 1);
    size_t hostStart = 0;
    if (StartsWithNoCase(url, "http://"))
        hostStart = 7;
    else if (StartsWithNoCase(url, "https://"))
        hostStart = 8;
    const size_t pathStart = std::min(url.find('/', hostStart), url.size());
    const std::string_view whole(url);
    if (!IsHostAndPort(whole.substr(hostStart, pathStart - hostStart)) ||
        !IsBasePath(whole.substr(pathStart)))
        return std::nullopt;
    // `whole` points into `url`, so this assignment must come after its last use.
    if (hostStart == 0)
        url = "http://" + url;
    // The loop stops at the host at the latest, since the check above has made sure that it is not
    // empty.
    while (url.back() == '/')
        url.pop_back();
    return url;
}

std::string AxeChangeBadHostText(const std::string& setting) {
    return "The \"AxeChangeHost\" setting is \"" + setting +
           "\", which is not a host, host:port, or http:// or https:// address.\nAxeChange "
           "cannot be reached until it is corrected.";
}

std::string AxeChangeListingUrl(const std::string& baseUrl, AxeChangeListing listing,
                                uint8_t deviceModel) {
    if (listing == AxeChangeListing::Cabs)
        return baseUrl + "/search-results-cabs.php?search=&fields=all&products=0&setups=0";
    // Both XL models share one query; any other model byte falls through to the general preset
    // listing. Cabs have returned above, so the model does not matter for them.
    if (deviceModel == AXECHANGE_XL_MODEL || deviceModel == AXECHANGE_XL_PLUS_MODEL)
        return baseUrl + "/search-results.php?search=&fields=all&products=5&setups=0";
    return baseUrl + "/search-results.php?search=&fields=all&products=1&setups=0";
}

std::string AxeChangeDownloadUrl(const std::string& baseUrl, AxeChangeListing listing, int32_t id) {
    const char* query =
        listing == AxeChangeListing::Presets ? "/download.php?preset=" : "/download.php?cab=";
    return baseUrl + query + std::to_string(id);
}

std::string AxeChangeFileName(AxeChangeListing listing, int32_t id) {
    const char* prefix =
        listing == AxeChangeListing::Presets ? "axechange_preset_" : "axechange_cab_";
    return prefix + std::to_string(id) + ".syx";
}

std::vector<t_listingitem> ScrapeAxeChangeListing(const std::vector<uint8_t>& page) {
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    std::vector<t_listingitem> items;
    size_t position = 0;
    // True while the next marker holds an id. It turns false only after an item has been pushed,
    // which is what makes items.back() valid in the name branch.
    bool idCell = true;  // the cells take turns: an id, then the name passed over for ids
    for (;;) {
        const size_t marker = text.find(NAME_MARKER, position);
        if (marker == std::string_view::npos)
            break;
        const size_t close = text.find('>', marker + 1);  // the marker's own closing bracket
        if (!idCell) {
            if (close == std::string_view::npos)
                break;  // a name cell cut off inside its marker: no name, nothing after it
            // The name cell runs to its "</td" or to the next cell.
            const size_t end = std::min(text.find("</td", close), text.find(NAME_MARKER, close));
            // With neither a "</td" nor a further marker, the name runs to the end of the page.
            const size_t length =
                end == std::string_view::npos ? text.size() - close - 1 : end - close - 1;
            items.back().name = CellText(text.substr(close + 1, length));
            // Continues right behind this marker, not behind the cell's end, so a following cell
            // is found even when this one lacks its "</td".
            position = close + 1;
            idCell = true;
            continue;
        }
        const size_t open = text.find('<', close);
        if (open == std::string_view::npos) {
            items.push_back({0, {}});
            break;
        }
        // For "<td class='name'>12</td>" `close` is 16 and `open` is 19, so the bytes 17 and 18
        // are read and give 12.
        items.push_back({ReadId(page, close + 1, open), {}});
        // Resumes on the "<" itself, because that may already be the start of the next marker.
        position = open;
        idCell = false;
    }
    return items;
}

std::vector<int32_t> ScrapeAxeChangeIds(const std::vector<uint8_t>& page) {
    std::vector<int32_t> ids;
    for (const t_listingitem& item : ScrapeAxeChangeListing(page))
        ids.push_back(item.id);
    return ids;
}

std::vector<std::string> ScrapeAxeChangeNames(const std::vector<uint8_t>& page) {
    std::vector<std::string> names;
    // The vector is a temporary that lives until the loop ends, so its strings can be moved out
    // without copying.
    for (t_listingitem& item : ScrapeAxeChangeListing(page))
        names.push_back(std::move(item.name));
    return names;
}

// Only the first byte is looked at, 0xF0 being the SysEx start byte; a message cut short still
// passes.
bool LooksLikeSyx(const std::vector<uint8_t>& bytes) {
    return !bytes.empty() && bytes.front() == 0xF0;
}
