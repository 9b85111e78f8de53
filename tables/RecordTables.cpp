/*
 * Handles the session messages for tables with no view. A client list replaces the stored clients,
 * zeroes both totals and rebuilds both tables' rows. A channel list only replaces the stored
 * channel records, which reach the rows at the next client list. Statistics passes write their
 * table's rows in place. Each plain operation prepares its change and installs it at once.
 */
#include "RecordTables.h"

namespace telv {

void RecordTables::SessionStarted() {
    FullListNeeded = true;
    LiveChanels.ForgetSamples();
    LiveClients.ForgetSamples();
}

void RecordTables::ReplaceChanels(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) {
    ChanelData.Refill(records, [](const TELV_UDP_FULL_CHANEL_DATA& r) { return r.ChanelHandle(); });
}

void RecordTables::ReplaceClients(RecordArray<TELV_FULL_CLIENT_DATA> records) {
    ClientData.Refill(records, [](const TELV_FULL_CLIENT_DATA& r) { return r.ClientHandle(); });
}

void RecordTables::InstallRebuild(PreparedRebuild&& rebuild) {
    ClientData = std::move(rebuild.Clients);
    // Copied after ClientData is assigned: the rows' Entry numbers index these lists, so they must
    // match the records the rebuild used.
    RowChanelData = ChanelData;
    RowClientData = ClientData;
    LiveChanels.Install(std::move(rebuild.Chanels));
    LiveClients.Install(std::move(rebuild.ClientRows));
    // Added, not assigned: callers that want fresh totals reset them first, as ClientListReceived
    // does.
    Totals.ChanelRxTotal += rebuild.Totals.ChanelRxTotal;
    Totals.ChanelTxTotal += rebuild.Totals.ChanelTxTotal;
    Totals.ClientRxTotal += rebuild.Totals.ClientRxTotal;
    Totals.ClientTxTotal += rebuild.Totals.ClientTxTotal;
    ChanelRates = rebuild.ChanelRates;
    ClientRates = rebuild.ClientRates;
    FullListNeeded = false;
}

void RecordTables::RebuildRows() {
    // No view keeps a state text, so the state hooks do nothing.
    const auto noState = [](LiveRow&, const auto&, const auto*) {};
    InstallRebuild(PrepareRebuild(ClientData, noState, noState));
}

// Without a view, nothing reads the rows while the pass writes them: it writes them in place.
template <class Linked, class LinkedTable>
void RecordTables::UpdateRowsInPlace(LiveRows& rows, bool chanels, const LinkedTable& linkedData,
                                     RecordArray<TELV_STATISTICS_DATA> records) {
    PreparedPass pass(LiveRows::Pass(rows, LiveRows::Pass::InPlace{}), chanels);
    const auto noRow = [](LiveRow&, const TELV_STATISTICS_DATA&, const auto&) {};
    FillPass<Linked>(pass, linkedData, records, noRow);
    // Rows the pass did not name are removed silently; nothing mirrors them.
    InstallPass(std::move(pass), [](const LiveRow&) {});
}

void RecordTables::UpdateChanelRows(RecordArray<TELV_STATISTICS_DATA> records) {
    UpdateRowsInPlace<TELV_FULL_CLIENT_DATA>(LiveChanels, true, ClientData, records);
}

void RecordTables::UpdateClientRows(RecordArray<TELV_STATISTICS_DATA> records) {
    UpdateRowsInPlace<TELV_UDP_FULL_CHANEL_DATA>(LiveClients, false, ChanelData, records);
}

void RecordTables::ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) {
    ReplaceClients(records);
    // Needed before the rebuild, since InstallRebuild adds its traffic to whatever totals remain.
    ResetTotals(true, true);
    RebuildRows();
}

void RecordTables::ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    UpdateChanelRows(records);
}

void RecordTables::ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    UpdateClientRows(records);
}

}  // namespace telv
