// "listed_open shown|named PATH": a fresh, idle program with the item list shown opens PATH, as
// the window does with View > Item List on: the open and the first send, then the list's rows
// read again and the names of its first screenful asked for. "shown" stops there, when the
// window's thread is free again with the rows in place; "named" goes on until those names have
// come back from the name reader's thread. Prints how long it took in milliseconds; exit 0 when
// the first item was sent (and the names came in). The open benchmarks race it against their
// tools.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>

#include "ItemListModel.h"
#include "OpenBenchSupport.h"

namespace {

// Rows the list shows at once in a tall window.
constexpr int kScreenful = 40;

}  // namespace

int main(int argc, char** argv) {
    const std::string until = argc == 3 ? argv[1] : "";
    if (until != "shown" && until != "named") {
        fprintf(stderr, "usage: %s shown|named PATH\n", argv[0]);
        return 2;
    }
    SettleTimeZone();  // as the program does at start
    QCoreApplication app(argc, argv);
    bench::BenchDocument document;
    CItemListModel list(document.Doc());  // made with the window, before anything is open

    const auto start = bench::Clock::now();
    const bool sent = document.OpenAndSendFirst(argv[2]);
    list.Refresh();
    const int rows = std::min(list.rowCount(), kScreenful);
    for (int row = 0; row < rows; ++row) {
        list.data(list.index(row, CItemListModel::Name));
        list.data(list.index(row, CItemListModel::Kind));
    }
    const auto shown = [&] {
        for (int row = 0; row < rows; ++row)
            if (!list.IsNameRead(row))
                return false;
        return true;
    };
    while (until == "named" && !shown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    printf("%.3f\n", bench::Milliseconds(bench::Clock::now() - start));
    return sent && rows > 0 ? 0 : 1;
}
