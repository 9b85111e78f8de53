// The record tables of one server connection, without any view: the records of the server's last
// full lists, keyed by handle, the rows those lists made with their latest statistics, and the
// traffic totals. The window mirrors the rows in its list views (MonitorTables); the exporter
// reads them directly.
//
// Each message is handled in two steps: Prepare... reads the tables and makes the change beside
// them (the heavy part: lists sorted, rows found, rates and texts made), and Install... puts it in
// place in one short step. Preparing only reads, so it may run on another thread while the tables'
// own thread reads them too, as long as nothing is installed meanwhile. The plain operations
// (ReplaceChanels, RebuildRows, UpdateChanelRows, ...) do both at once.
#pragma once

#include "HandleMap.h"
#include "LiveRows.h"
#include "Records.h"
#include "SessionTables.h"
#include "TrafficTotals.h"

#include <algorithm>
#include <cstdint>

namespace telv {

class RecordTables : public SessionTables {
public:
    // Message 32: the stored channel records become those of the list; the rows are untouched.
    void ReplaceChanels(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records);
    // Message 48: the stored client records become those of the list.
    void ReplaceClients(RecordArray<TELV_FULL_CLIENT_DATA> records);
    // The rows become the stored records (a kept handle keeps its row's tag) and their traffic
    // is added to the totals; the tables are in step again.
    void RebuildRows();
    // Messages 33 and 49 without a view: the rows named take the new values, rows not named go.
    void UpdateChanelRows(RecordArray<TELV_STATISTICS_DATA> records);
    void UpdateClientRows(RecordArray<TELV_STATISTICS_DATA> records);
    void ResetTotals(bool clients, bool chanels) { Totals.ResetTotals(clients, chanels); }

    // SessionTables
    // A new connection: the full lists are needed, and rates start again from its own samples.
    void SessionStarted() override;
    bool NeedsFullList() const override { return FullListNeeded; }
    void ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) override { ReplaceChanels(records); }
    void ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) override;
    void ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;
    void ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;

    ChanelTable ChanelData;
    ClientTable ClientData;
    LiveRows LiveChanels;
    LiveRows LiveClients;
    // The lists the rows were last rebuilt from (LiveRow::Entry numbers their entries); they
    // share the records of ChanelData and ClientData until the next full list replaces those.
    ChanelTable RowChanelData;
    ClientTable RowClientData;
    // The tables are out of step with the server: the next periodic request asks for the lists.
    bool FullListNeeded = false;
    TrafficTotals Totals;
    // Rows step their traffic rates with every sample (on by default; off only to measure what
    // the rates cost).
    bool TrackRates = true;

    // The sums of the rates of the rows written by the latest rebuild or pass over each table,
    // in bytes per second (rows without a rate add nothing).
    RateTotals ChanelRates;
    RateTotals ClientRates;

protected:
    // What the state of a row's statistics says of the linked record: Known false when the
    // state names a record that is not stored (the row's state stays as it was shown).
    template <class Linked>
    struct LinkedState {
        const Linked* Record = nullptr;
        bool Known = true;
    };

    // A rebuild of both tables' rows from the stored channel records and `clients` (the stored
    // client records, or those of a client list not yet installed).
    struct PreparedRebuild {
        ClientTable Clients;
        LiveRows::Rebuilt Chanels;
        LiveRows::Rebuilt ClientRows;
        TrafficTotals Totals;
        RateTotals ChanelRates;
        RateTotals ClientRates;
    };
    // `chanelState(row, record, linked)` and `clientState(...)` may fill in what a view keeps of
    // each row (its state text); `linked` is the record of the linked handle when the record's state
    // names one that is stored (in `clients` and the stored channels), else nullptr.
    template <class ChanelState, class ClientState>
    PreparedRebuild PrepareRebuild(ClientTable clients, ChanelState chanelState, ClientState clientState) const;
    // Its two halves, which write apart (the channels' rows, rates and totals; the clients'), so
    // they may be made at once on two threads; both read rebuild.Clients. `oldRows` are the rows
    // that the handles of the table's new records have now (LiveRows::RowsOf).
    template <class ChanelState>
    void PrepareChanelRows(PreparedRebuild& rebuild, ChanelState& chanelState,
                           const std::vector<std::uint32_t>& oldRows) const;
    template <class ClientState>
    void PrepareClientRows(PreparedRebuild& rebuild, ClientState& clientState,
                           const std::vector<std::uint32_t>& oldRows) const;
    void InstallRebuild(PreparedRebuild&& rebuild);

    // One statistics pass over the channel (client) rows: each record found updates its row's
    // values and rate and adds to the totals, then `onRow(update, record, linked)` runs; a handle
    // without a row, or a linked handle without a record, marks the tables out of step.
    struct PreparedPass {
        PreparedPass(LiveRows::Pass rows, bool chanels) : Rows(std::move(rows)), Chanels(chanels) {}
        LiveRows::Pass Rows;
        bool Chanels;
        std::uint64_t Rx = 0;
        std::uint64_t Tx = 0;
        RateTotals Rates;
        bool OutOfStep = false;
    };
    template <class OnRow>
    PreparedPass PrepareChanelStatistics(RecordArray<TELV_STATISTICS_DATA> records, OnRow onRow) const;
    template <class OnRow>
    PreparedPass PrepareClientStatistics(RecordArray<TELV_STATISTICS_DATA> records, OnRow onRow) const;
    // Writes the pass to its table: the rows updated, the totals and rates its own, the rows it
    // did not name removed (`onRemove` hears of each first).
    template <class OnRemove>
    void InstallPass(PreparedPass&& pass, OnRemove onRemove);

private:
    // The rows of one table: the linked record each state names (found for all rows at once), then
    // each row made with its state, its traffic counted and its rate summed.
    template <class Record, class LinkedTable, class LinkedOf, class ValuesOf, class Add, class State>
    static LiveRows::Rebuilt RebuildRowsOf(const LiveRows& rows, const HandleMap<Record>& data,
                                           const std::vector<std::uint32_t>& oldRows, const LinkedTable& linkedData,
                                           LinkedOf linkedOf, ValuesOf valuesOf, Add add, RateTotals& rates,
                                           State& state);
    template <class Linked, class LinkedTable, class OnRow>
    PreparedPass PrepareStatistics(const LiveRows& rows, bool chanels, const LinkedTable& linkedData,
                                   RecordArray<TELV_STATISTICS_DATA> records, OnRow& onRow) const;
    template <class Linked, class LinkedTable>
    void UpdateRowsInPlace(LiveRows& rows, bool chanels, const LinkedTable& linkedData,
                           RecordArray<TELV_STATISTICS_DATA> records);
    // The pass over the records itself, into the pass's rows.
    template <class Linked, class LinkedTable, class OnRow>
    void FillPass(PreparedPass& pass, const LinkedTable& linkedData, RecordArray<TELV_STATISTICS_DATA> records,
                  OnRow& onRow) const;
    static RowValues ChanelValues(const TELV_UDP_FULL_CHANEL_DATA& r) {
        return {r.SecondsOnLine(), r.RxBytes(), r.TxBytes(), r.LinkedClient(), r.State()};
    }
    static RowValues ClientValues(const TELV_FULL_CLIENT_DATA& r) {
        return {r.SecondsOnLine(), r.RxBytes(), r.TxBytes(), r.LinkedChanel(), r.State()};
    }
};

template <class Record, class LinkedTable, class LinkedOf, class ValuesOf, class Add, class State>
LiveRows::Rebuilt RecordTables::RebuildRowsOf(const LiveRows& rows, const HandleMap<Record>& data,
                                              const std::vector<std::uint32_t>& oldRows, const LinkedTable& linkedData,
                                              LinkedOf linkedOf, ValuesOf valuesOf, Add add, RateTotals& rates,
                                              State& state) {
    const std::vector<std::uint32_t>& listOrder = data.ListOrder();
    const auto linked = linkedData.FindAll(listOrder.size(), [&](std::size_t k) {
        const Record& record = data.RecordAt(listOrder[k]);
        return record.State() == 1 ? linkedOf(record) : Handle{0};
    });
    return rows.PrepareRebuild(data, oldRows, valuesOf, [&](LiveRow& row, const Record& record, std::size_t k) {
        add(record.RxBytes(), record.TxBytes());
        if (row.Rates.Known) rates.Add(row.Rates.Rates);
        state(row, record, linked[k]);
    });
}

template <class ChanelState, class ClientState>
RecordTables::PreparedRebuild RecordTables::PrepareRebuild(ClientTable clients, ChanelState chanelState,
                                                           ClientState clientState) const {
    PreparedRebuild rebuild;
    rebuild.Clients = std::move(clients);
    PrepareChanelRows(rebuild, chanelState, LiveChanels.RowsOf(ChanelData.Handles()));
    PrepareClientRows(rebuild, clientState, LiveClients.RowsOf(rebuild.Clients.Handles()));
    return rebuild;
}

template <class ChanelState>
void RecordTables::PrepareChanelRows(PreparedRebuild& rebuild, ChanelState& chanelState,
                                     const std::vector<std::uint32_t>& oldRows) const {
    rebuild.Chanels = RebuildRowsOf(
        LiveChanels, ChanelData, oldRows, rebuild.Clients,
        [](const TELV_UDP_FULL_CHANEL_DATA& r) { return r.LinkedClient(); },
        [](const TELV_UDP_FULL_CHANEL_DATA& r) { return ChanelValues(r); },
        [&](std::uint32_t rx, std::uint32_t tx) { rebuild.Totals.AddChanel(rx, tx); }, rebuild.ChanelRates,
        chanelState);
}

template <class ClientState>
void RecordTables::PrepareClientRows(PreparedRebuild& rebuild, ClientState& clientState,
                                     const std::vector<std::uint32_t>& oldRows) const {
    rebuild.ClientRows = RebuildRowsOf(
        LiveClients, rebuild.Clients, oldRows, ChanelData,
        [](const TELV_FULL_CLIENT_DATA& r) { return r.LinkedChanel(); },
        [](const TELV_FULL_CLIENT_DATA& r) { return ClientValues(r); },
        [&](std::uint32_t rx, std::uint32_t tx) { rebuild.Totals.AddClient(rx, tx); }, rebuild.ClientRates,
        clientState);
}

template <class Linked, class LinkedTable, class OnRow>
RecordTables::PreparedPass RecordTables::PrepareStatistics(const LiveRows& rows, bool chanels,
                                                           const LinkedTable& linkedData,
                                                           RecordArray<TELV_STATISTICS_DATA> records,
                                                           OnRow& onRow) const {
    PreparedPass pass(LiveRows::Pass(rows), chanels);
    FillPass<Linked>(pass, linkedData, records, onRow);
    return pass;
}

template <class Linked, class LinkedTable, class OnRow>
void RecordTables::FillPass(PreparedPass& pass, const LinkedTable& linkedData,
                            RecordArray<TELV_STATISTICS_DATA> records, OnRow& onRow) const {
    // The linked records the states name, found for all records at once.
    const std::vector<const Linked*> linkedRecords = linkedData.FindAll(records.size(), [&records](std::size_t i) {
        const TELV_STATISTICS_DATA record = records[static_cast<std::uint32_t>(i)];
        return record.State() == 1 ? record.LinkedHandle() : Handle{0};
    });
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        const TELV_STATISTICS_DATA record = records[i];
        const std::size_t at = pass.Rows.Locate(record.OwnHandle());
        if (at == LiveRows::npos) {
            pass.OutOfStep = true;
            continue;
        }
        // A handle repeated in one message updates its row again; its rate steps once per pass,
        // so that two records of one message never make a rate between themselves.
        const bool repeated = pass.Rows.Touched(at);
        LiveRow& row = pass.Rows.Touch(at);
        const RowValues values{record.SecondsOnLine(), record.RxBytes(), record.TxBytes(), record.LinkedHandle(),
                               record.State()};
        if (TrackRates && !repeated) {
            row.Rates.Step(SampleOf(row.Values), SampleOf(values));
            if (row.Rates.Known) pass.Rates.Add(row.Rates.Rates);
        }
        row.Values = values;
        pass.Rx += record.RxBytes();
        pass.Tx += record.TxBytes();
        LinkedState<Linked> linked;
        if (record.State() == 1 && record.LinkedHandle()) {
            linked.Record = linkedRecords[i];
            if (!linked.Record) {
                pass.OutOfStep = true;
                linked.Known = false;
            }
        }
        onRow(row, record, linked);
    }
}

template <class OnRow>
RecordTables::PreparedPass RecordTables::PrepareChanelStatistics(RecordArray<TELV_STATISTICS_DATA> records,
                                                                 OnRow onRow) const {
    return PrepareStatistics<TELV_FULL_CLIENT_DATA>(LiveChanels, true, ClientData, records, onRow);
}

template <class OnRow>
RecordTables::PreparedPass RecordTables::PrepareClientStatistics(RecordArray<TELV_STATISTICS_DATA> records,
                                                                 OnRow onRow) const {
    return PrepareStatistics<TELV_UDP_FULL_CHANEL_DATA>(LiveClients, false, ChanelData, records, onRow);
}

template <class OnRemove>
void RecordTables::InstallPass(PreparedPass&& pass, OnRemove onRemove) {
    if (pass.Chanels) {
        Totals.ResetTotals(false, true);
        Totals.ChanelRxTotal = pass.Rx;
        Totals.ChanelTxTotal = pass.Tx;
        ChanelRates = pass.Rates;
        LiveChanels.Install(std::move(pass.Rows), onRemove);
    } else {
        Totals.ResetTotals(true, false);
        Totals.ClientRxTotal = pass.Rx;
        Totals.ClientTxTotal = pass.Tx;
        ClientRates = pass.Rates;
        LiveClients.Install(std::move(pass.Rows), onRemove);
    }
    if (pass.OutOfStep) FullListNeeded = true;
}

}  // namespace telv
