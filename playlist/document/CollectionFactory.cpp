#include "CollectionFactory.h"

#include <sys/stat.h>

#include "common/Text.h"
#include "folder/FolderCollection.h"
#include "rar/RarCollection.h"
#include "rar/RarReader.h"
#include "zip/ZipCollection.h"

namespace {

constexpr const char* TEXT_PARSING_FOLDER = "Parsing folder and subfolders\nPlease wait...";
constexpr const char* TEXT_OPENING_ARCHIVE = "Opening archive ";
constexpr const char* TEXT_NO_SYX_IN_ZIP = "No .syx files in this archive.";
constexpr const char* TEXT_RAR_ERROR = "Error parsing RAR file";
constexpr const char* TEXT_PARSING_RAR = "Parsing RAR archive...";
constexpr const char* TEXT_NO_SYX_IN_FOLDER = "No .syx file in ";

std::unique_ptr<ICollection> OpenFolder(const std::string& path, const StatusWriter& status,
                                        std::string& failure) {
    status(TEXT_PARSING_FOLDER);
    auto folder = std::make_unique<CFolderCollection>(CFolderCollection::Scan(path));
    if (folder->Count() == 0) {
        failure = TEXT_NO_SYX_IN_FOLDER + VisibleText(path);
        return nullptr;
    }
    return folder;
}

std::unique_ptr<ICollection> OpenZip(const std::string& path, const StatusWriter& status,
                                     std::string& failure) {
    status(TEXT_OPENING_ARCHIVE + path);
    auto zip = std::make_unique<CZipCollection>();
    std::string error;
    if (!zip->Open(path, error)) {
        failure = ClipErrorText(error);
        return nullptr;
    }
    if (zip->Count() == 0) {
        failure = TEXT_NO_SYX_IN_ZIP;
        return nullptr;
    }
    return zip;
}

std::unique_ptr<ICollection> OpenRar(const std::string& path, const RarReaderFactory& rarReaders,
                                     const StatusWriter& status, std::string& failure) {
    std::unique_ptr<IRarReader> reader = rarReaders ? rarReaders() : nullptr;
    if (!reader || !reader->Open(path)) {
        if (reader)
            reader->Close();
        failure = TEXT_RAR_ERROR;
        return nullptr;
    }
    status(TEXT_PARSING_RAR);
    auto rar = std::make_unique<CRarCollection>();
    rar->ReadMembers(*reader);
    reader->Close();
    if (rar->Count() == 0) {
        failure = TEXT_NO_SYX_IN_ZIP;
        return nullptr;
    }
    return rar;
}

}  // namespace

std::optional<PathKind> KindOfPath(const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return PathKind::Folder;
    const std::string tail = LowerCaseTail(path);
    if (tail == ".zip")
        return PathKind::Zip;
    if (tail == ".rar")
        return PathKind::Rar;
    return PathKind::SingleFile;
}

bool ReadBeforeOffer(PathKind kind) {
    return kind == PathKind::Folder || kind == PathKind::Zip;
}

std::unique_ptr<ICollection> OpenPathCollection(PathKind kind, const std::string& path,
                                                const RarReaderFactory& rarReaders,
                                                const StatusWriter& status, std::string& failure) {
    switch (kind) {
        case PathKind::Folder:
            return OpenFolder(path, status, failure);
        case PathKind::Zip:
            return OpenZip(path, status, failure);
        case PathKind::Rar:
            return OpenRar(path, rarReaders, status, failure);
        case PathKind::SingleFile:
            break;
    }
    failure = "Not a collection: " + VisibleText(path);
    return nullptr;
}

t_fetchedlisting FetchListingCollection(AxeChangeListing listing,
                                        const std::shared_ptr<IHttpClient>& http,
                                        const std::string& baseUrl, uint8_t deviceModel,
                                        const std::function<void(size_t received)>& onBytes) {
    t_fetchedlisting fetched;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    fetched.read = FetchAxeChangeListing(*http, AxeChangeListingUrl(baseUrl, listing, deviceModel),
                                         onBytes, ids, &fetched.failure, &names);
    if (fetched.read == AxeChangeFetch::Done && ids.empty()) {
        fetched.read = AxeChangeFetch::Failed;
        fetched.failure = listing == AxeChangeListing::Presets
                              ? "The AxeChange listing held no presets"
                              : "The AxeChange listing held no IRs";
    }
    fetched.collection = std::make_unique<CAxeChangeCollection>(listing, std::move(ids), http,
                                                                baseUrl, std::move(names));
    return fetched;
}
