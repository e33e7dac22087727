#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "axechange/AxeChangeCollection.h"
#include "axechange/AxeChangeSite.h"
#include "collection/Collection.h"

class IRarReader;

// What a path given to the document opens as.
enum class PathKind { Folder, Zip, Rar, SingleFile };

// The kind of `path`: a folder, a ".zip" or ".rar" file (in any letter case), or any other file,
// which is sent alone. None when there is no such path.
std::optional<PathKind> KindOfPath(const std::string& path);

// Whether a path of this kind is read before the marks of the open collection are offered, so
// that one without a .syx file changes nothing: a folder or a ZIP archive. A RAR archive is read
// whole into memory, so only once the open collection's contents have gone.
bool ReadBeforeOffer(PathKind kind);

using RarReaderFactory = std::function<std::unique_ptr<IRarReader>()>;
using StatusWriter = std::function<void(const std::string&)>;

// Opens `path` as a collection of `kind` (a folder, a ZIP or a RAR archive), writing what it does
// to `status` ("Parsing folder and subfolders"). Nullptr when it did not open or holds no .syx
// file: `failure` then holds the status text that says so.
std::unique_ptr<ICollection> OpenPathCollection(PathKind kind, const std::string& path,
                                                const RarReaderFactory& rarReaders,
                                                const StatusWriter& status, std::string& failure);

// What fetching an AxeChange listing gave.
struct t_fetchedlisting {
    std::unique_ptr<ICollection> collection;  // the listing; empty when it was not read
    AxeChangeFetch read = AxeChangeFetch::Failed;
    std::string failure;  // what to tell the user when it Failed
};

// Fetches the listing from the site at `baseUrl` for a device of `deviceModel` and turns it into
// a collection whose items are downloaded through `http`. `onBytes` as for FetchAxeChangeListing.
// A page without ids Failed: the site changed its layout, or something other than the site
// answered (a login page of a public network, say).
t_fetchedlisting FetchListingCollection(AxeChangeListing listing,
                                        const std::shared_ptr<IHttpClient>& http,
                                        const std::string& baseUrl, uint8_t deviceModel,
                                        const std::function<void(size_t received)>& onBytes);
