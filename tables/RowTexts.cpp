/*
 * Builds the compact ListCell of each column of channel and client rows from the server's records,
 * and turns a cell back into text when it is shown. A cell's Kind says which fields its Payload
 * bytes hold: the *Cell builders pack them, with numbers written through wire::Write*, and
 * RenderCell unpacks them with P16/P32 and formats them with the Format* helpers. ChanelRecordCell
 * and ClientRecordCell map a column number to its builder, and the *StateCell functions pick the
 * state column's kind from the record's state. ShowChanelRow and ShowClientRow write a whole row
 * and add its traffic to the totals.
 */
#include "RowTexts.h"

#include "Cp1251.h"
#include "Sysutil.h"
#include "TrafficTotals.h"

#include <array>
#include <charconv>
#include <cstring>

namespace telv {
namespace {

// Indexed by the device type code: a code below 12 takes its model name from here, and any other
// code uses the record's type text (see DeviceTypeName).
constexpr std::array<const char*, 12> kModelNames = {"КЕ-11",   "ЛД-21",   "ВСП-Р5",  "ВСП-Р6",
                                                     "ВСП-Р70", "ВСП-Р71", "ВСП-Р72", "ВСП-Р73",
                                                     "ЛД-22",   "ЛД-23",   "ОРН-31",  "ОРН-32"};

using EventNames = std::array<const char*, 8>;
// Each array names event flag bits 0 to 7 for one family of device types, in bit order.
constexpr EventNames kEventsKe11 = {"Входящий звонок", "Расписание", "Вход 1", "Вход 2", "Команда SMS", "", "", ""};
constexpr EventNames kEventsVspR70 = {"Входящий звонок", "Расписание",           "Команда SMS",     "Аппаратные НС",
                                      "Флаги внешних событий", "Флаги событий ТС", "", ""};
constexpr EventNames kEventsVspR72 = {"Входящий звонок",       "Расписание",         "Команда SMS", "Аппаратные НС",
                                      "Флаги внешних событий", "Флаги канальных НС", "Флаги НС ТС", ""};
constexpr EventNames kEventsLd22 = {"Входящий звонок",       "Расписание", "Команда SMS", "Аппаратные НС",
                                    "Флаги внешних событий", "Флаги НС",   "",            ""};

// Only type codes 0, 4 and 6 to 9 have event names; 6 and 7 share one table, as do 8 and 9. Any
// other code gives nullptr, and EventText then returns empty text.
const EventNames* EventNamesOf(std::uint8_t typeCode) {
    switch (typeCode) {
    case 0: return &kEventsKe11;
    case 4: return &kEventsVspR70;
    case 6:
    case 7: return &kEventsVspR72;
    case 8:
    case 9: return &kEventsLd22;
    default: return nullptr;
    }
}

struct ClientType {
    const char* code;  // exactly six bytes
    const char* name;
};
// ClientCaptionFrom compares the first six bytes of a type code against each code here, in this
// order.
constexpr std::array<ClientType, 4> kClientTypes = {
    {{"TELVCL", "TELV клиент"}, {"MERKAL", "Меркаль"}, {"BASTOR", "Бастор"}, {"LUNDIS", "Лундис"}}};

// Payload access: little-endian numbers at byte offsets.
std::uint32_t P32(const ListCell& c, std::size_t at) { return wire::ReadU32(&c.Payload[at]); }
std::uint16_t P16(const ListCell& c, std::size_t at) { return wire::ReadU16(&c.Payload[at]); }

// The payload stays as ListCell initializes it; each builder below fills only the bytes its kind
// uses.
ListCell Cell(CellKind kind) {
    ListCell c;
    c.Kind = static_cast<std::uint8_t>(kind);
    return c;
}

// Copies at most the payload's size; any payload bytes past a shorter field keep their initial
// value.
ListCell WithBytes(CellKind kind, TextField bytes) {
    ListCell c = Cell(kind);
    std::memcpy(c.Payload.data(), bytes.data(), std::min(bytes.size(), c.Payload.size()));
    return c;
}

// Code 4 gives the fifth model name; code 200 falls back to FieldText of the 4-byte type text.
std::string DeviceTypeName(std::uint8_t typeCode, TextField typeText) {
    return typeCode < kModelNames.size() ? kModelNames[typeCode] : FieldText(typeText);
}

// Twelve chars hold any 32-bit int with its sign, since "-2147483648" is eleven.
void AppendNumber(std::string& text, int number) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, end);
}

// ".%d.%d ver%d.%d": the first two numbers signed bytes, the last two unsigned.
void AppendDeviceTypeVersion(std::string& text, const std::uint8_t* version) {
    text += '.';
    // The signed cast makes a byte 255 print as -1, unlike the last two numbers.
    AppendNumber(text, static_cast<std::int8_t>(version[0]));
    text += '.';
    AppendNumber(text, static_cast<std::int8_t>(version[1]));
    text += " ver";
    AppendNumber(text, version[2]);
    text += '.';
    AppendNumber(text, version[3]);
}

std::string ClientCaptionFrom(TextField typeCode, const int (&version)[4]) {
    std::string text;
    for (const ClientType& type : kClientTypes)
        if (std::memcmp(typeCode.data(), type.code, 6) == 0) {
            text = type.name;
            break;
        }
    if (text.empty()) text = FieldText(typeCode);
    if (text.empty()) text = "Неизвестный клиент";
    AppendFormat(text, " %d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    return text;
}

}  // namespace

// The bounds are inclusive: 600 gives "600 б", 601 gives 601/1024 = 0.587 kb, and 600001 switches
// to megabytes. The int cast is lossless because count is at most 600 there.
std::string FormatByteCount(std::uint64_t count) {
    if (count <= 600) return Format("%d б", static_cast<int>(count));
    if (count <= 600000)
        return Format("%.3f кб", static_cast<double>(static_cast<float>(static_cast<double>(count) / 1024.0)));
    return Format("%.3f Mб", static_cast<double>(static_cast<float>(static_cast<double>(count) / 1048576.0)));
}

// Hours do not wrap at 24: 90061 seconds is 25 hours and 61 seconds, so "25:01:01".
std::string FormatTimeOnLine(std::uint32_t seconds) {
    return Format("%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

std::string FormatTraffic(std::uint32_t rx, std::uint32_t tx) {
    return FormatByteCount(rx) + " / " + FormatByteCount(tx);
}

std::string FormatRate(std::uint64_t bytesPerSecond) { return FormatByteCount(bytesPerSecond) + "/с"; }

std::string FormatRates(const ByteRates& rates) { return FormatRate(rates.Rx) + " / " + FormatRate(rates.Tx); }

std::string DeviceIdText(const TELV_UDP_FULL_CHANEL_DATA& record) { return FieldText(record.DeviceId()); }

std::string DeviceTypeText(const TELV_UDP_FULL_CHANEL_DATA& record) { return RenderCell(DeviceTypeCell(record)); }

// Joins the names of the set bits, lowest bit first, with ", ". Type 0 with flags 0x05 gives the
// names at bits 0 and 2 of kEventsKe11.
std::string EventText(std::uint8_t typeCode, std::uint8_t flags) {
    const EventNames* names = EventNamesOf(typeCode);
    std::string text;
    if (!names) return text;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (!text.empty()) text += ", ";
        text += (*names)[bit];
    }
    return text;
}


std::string AddressText(const Ipv4Address& address, std::uint16_t port) {
    return DottedAddress(address) + Format(":%u", static_cast<unsigned>(port));
}

// Shares ClientCaptionFrom with RenderCell's ClientCaption case, so this text matches the rendered
// cell.
std::string ClientCaptionText(const TELV_FULL_CLIENT_DATA& record) {
    const int version[4] = {record.Version(0), record.Version(1), record.Version(2), record.Version(3)};
    return ClientCaptionFrom(record.TypeCode(), version);
}

ListCell DeviceIdCell(const TELV_UDP_FULL_CHANEL_DATA& record) { return WithBytes(CellKind::DeviceId, record.DeviceId()); }

// Payload bytes: 0 is the type code, 1 to 4 the type text, and 5 to 8 are record bytes 5 to 8.
// RenderCell prints those last four as the version.
ListCell DeviceTypeCell(const TELV_UDP_FULL_CHANEL_DATA& record) {
    ListCell c = Cell(CellKind::DeviceType);
    c.Payload[0] = record.TypeCode();
    std::memcpy(&c.Payload[1], record.TypeText().data(), 4);
    std::memcpy(&c.Payload[5], &record.Bytes[5], 4);
    return c;
}

// Bytes 0 to 3 hold the address bytes in stored order, and bytes 4 and 5 the port, read back by
// P16.
ListCell AddressCell(const Ipv4Address& address, std::uint16_t port) {
    ListCell c = Cell(CellKind::Address);
    std::memcpy(c.Payload.data(), address.data(), 4);
    wire::WriteU16(&c.Payload[4], port);
    return c;
}

ListCell EventsCell(std::uint8_t typeCode, std::uint8_t flags) {
    ListCell c = Cell(CellKind::Events);
    c.Payload[0] = typeCode;
    c.Payload[1] = flags;
    return c;
}

ListCell TimeOnLineCell(std::uint32_t seconds) {
    ListCell c = Cell(CellKind::TimeOnLine);
    wire::WriteU32(&c.Payload[0], seconds);
    return c;
}

ListCell TrafficCell(std::uint32_t rx, std::uint32_t tx) {
    ListCell c = Cell(CellKind::Traffic);
    wire::WriteU32(&c.Payload[0], rx);
    wire::WriteU32(&c.Payload[4], tx);
    return c;
}

ListCell TextCell(CellKind kind) { return Cell(kind); }

// Byte 0 says whether an address and port follow in bytes 1 to 6. With no client, byte 0 keeps its
// initial value and RenderCell prints the text alone.
ListCell LinkedWithClientCell(const TELV_FULL_CLIENT_DATA* client) {
    ListCell c = Cell(CellKind::LinkedWithClient);
    if (client) {
        c.Payload[0] = 1;
        const Ipv4Address address = client->Address();
        std::memcpy(&c.Payload[1], address.data(), 4);
        wire::WriteU16(&c.Payload[5], client->Port());
    }
    return c;
}

ListCell LinkedWithDeviceCell(const TELV_UDP_FULL_CHANEL_DATA* chanel) {
    // Without a linked record the ID field stays zero: the text alone, with its trailing blank.
    return chanel ? WithBytes(CellKind::LinkedWithDevice, chanel->DeviceId()) : Cell(CellKind::LinkedWithDevice);
}

// An unknown rate makes an Empty cell, so the column shows nothing rather than "0 б/с".
ListCell RatesCell(const RowRates& rates) {
    if (!rates.Known) return Cell(CellKind::Empty);
    ListCell c = Cell(CellKind::Rates);
    wire::WriteU32(&c.Payload[0], rates.Rates.Rx);
    wire::WriteU32(&c.Payload[4], rates.Rates.Tx);
    return c;
}

// Bytes 0 to 5 hold the type code and 6 to 9 record bytes 6 to 9, which render as the four version
// numbers.
ListCell ClientCaptionCell(const TELV_FULL_CLIENT_DATA& record) {
    ListCell c = Cell(CellKind::ClientCaption);
    std::memcpy(c.Payload.data(), record.TypeCode().data(), 6);
    std::memcpy(&c.Payload[6], &record.Bytes[6], 4);
    return c;
}

// Each case reads the payload in the layout its builder wrote. Kinds not listed here render as
// empty text.
std::string RenderCell(const ListCell& c) {
    const TextField payload(c.Payload.data(), c.Payload.size());
    switch (static_cast<CellKind>(c.Kind)) {
    case CellKind::Empty: return {};
    case CellKind::DeviceId: return FieldText(payload);
    case CellKind::DeviceType: {
        std::string text = DeviceTypeCellName(c);
        AppendDeviceTypeVersion(text, &c.Payload[5]);
        return text;
    }
    case CellKind::Address:
        return AddressText({c.Payload[0], c.Payload[1], c.Payload[2], c.Payload[3]}, P16(c, 4));
    case CellKind::Events: return EventText(c.Payload[0], c.Payload[1]);
    case CellKind::TimeOnLine: return FormatTimeOnLine(P32(c, 0));
    case CellKind::Traffic: return FormatTraffic(P32(c, 0), P32(c, 4));
    case CellKind::DeviceFree: return "Прибор свободен";
    case CellKind::ChanelFree: return "Канал свободен";
    case CellKind::LinkedWithClient:
        if (!c.Payload[0]) return "Связан с клиентом";
        return "Связан с клиентом " + AddressText({c.Payload[1], c.Payload[2], c.Payload[3], c.Payload[4]}, P16(c, 5));
    case CellKind::ClientCaption: {
        const int version[4] = {c.Payload[6], c.Payload[7], c.Payload[8], c.Payload[9]};
        return ClientCaptionFrom(payload.first(6), version);
    }
    case CellKind::ClientFree: return "Клиент свободен";
    // The ID text is taken from the whole payload, which LinkedWithDeviceCell fills only with the
    // device ID field.
    case CellKind::LinkedWithDevice: return "Связан с прибором " + FieldText(payload);
    case CellKind::EventTranslation: return "Режим трансляции событий";
    case CellKind::Rates: return FormatRates({P32(c, 0), P32(c, 4)});
    }
    return {};
}

std::string DeviceTypeCellName(const ListCell& cell) {
    return DeviceTypeName(cell.Payload[0], TextField(cell.Payload.data(), cell.Payload.size()).subspan(1, 4));
}

void AppendDeviceTypeCellVersion(std::string& text, const ListCell& cell) { AppendDeviceTypeVersion(text, &cell.Payload[5]); }

// Stops at the first zero byte or at the payload's end. Returns kNotAscii on any byte outside 0x20
// to 0x7E. Text must hold kPayloadSize chars and gets no terminating zero.
std::size_t AsciiDeviceIdText(const ListCell& cell, char* text) {
    std::size_t size = 0;
    for (; size < ListCell::kPayloadSize && cell.Payload[size] != 0; ++size) {
        const std::uint8_t b = cell.Payload[size];
        if (b < 0x20 || b >= 0x7F) return kNotAscii;  // control characters are shown as symbols
        text[size] = static_cast<char>(b);
    }
    return size;
}

// Writes "a.b.c.d:port" with no terminating zero. The longest form is 15 + 1 + 5 = 21 chars, which
// is kAddressTextSize.
std::size_t AddressCellText(const ListCell& cell, char* text) {
    char* const end = text + kAddressTextSize;
    char* at = text;
    for (std::size_t i = 0; i < 4; ++i) {
        at = std::to_chars(at, end, unsigned{cell.Payload[i]}).ptr;
        *at++ = i < 3 ? '.' : ':';
    }
    at = std::to_chars(at, end, unsigned{P16(cell, 4)}).ptr;
    return static_cast<std::size_t>(at - text);
}

// True only for the kinds listed here; the other kinds return false.
bool IsRepeatedCell(const ListCell& cell) {
    switch (static_cast<CellKind>(cell.Kind)) {
    case CellKind::Events:
    case CellKind::DeviceFree:
    case CellKind::ChanelFree:
    case CellKind::ClientFree:
    case CellKind::EventTranslation: return true;
    default: return false;
    }
}

// Columns 0 to 5; any other column, the state included, gives a default ListCell.
ListCell ChanelRecordCell(const TELV_UDP_FULL_CHANEL_DATA& record, int column) {
    switch (column) {
    case 0: return DeviceIdCell(record);
    case 1: return DeviceTypeCell(record);
    case 2: return AddressCell(record.Address(), record.Port());
    case 3: return EventsCell(record.TypeCode(), record.EventFlags());
    case 4: return TimeOnLineCell(record.SecondsOnLine());
    case 5: return TrafficCell(record.RxBytes(), record.TxBytes());
    default: return {};
    }
}

// State 0 gives DeviceFree. State 1 shows the client's address only when the record names a linked
// client and linkedClient is given. Any other state is Empty.
ListCell ChanelListStateCell(const TELV_UDP_FULL_CHANEL_DATA& record, const TELV_FULL_CLIENT_DATA* linkedClient) {
    switch (record.State()) {
    case 0: return TextCell(CellKind::DeviceFree);
    case 1: return LinkedWithClientCell(record.LinkedClient() ? linkedClient : nullptr);
    default: return TextCell(CellKind::Empty);
    }
}

// A nonzero state with no known client gives a default ListCell, not the bare linked text.
ListCell ChanelStatisticsStateCell(std::uint8_t state, const TELV_FULL_CLIENT_DATA* linkedClient) {
    if (state == 0) return TextCell(CellKind::ChanelFree);
    return linkedClient ? LinkedWithClientCell(linkedClient) : ListCell{};
}

ListCell ClientRecordCell(const TELV_FULL_CLIENT_DATA& record, int column) {
    switch (column) {
    case 0: return ClientCaptionCell(record);
    case 1: return AddressCell(record.Address(), record.Port());
    case 2: return TimeOnLineCell(record.SecondsOnLine());
    case 3: return TrafficCell(record.RxBytes(), record.TxBytes());
    default: return {};
    }
}

// State 2 is the event translation mode; the rest mirrors ChanelListStateCell.
ListCell ClientListStateCell(const TELV_FULL_CLIENT_DATA& record, const TELV_UDP_FULL_CHANEL_DATA* linkedChanel) {
    switch (record.State()) {
    case 0: return TextCell(CellKind::ClientFree);
    case 1: return LinkedWithDeviceCell(record.LinkedChanel() ? linkedChanel : nullptr);
    case 2: return TextCell(CellKind::EventTranslation);
    default: return TextCell(CellKind::Empty);
    }
}

ListCell ClientStatisticsStateCell(std::uint8_t state, const TELV_UDP_FULL_CHANEL_DATA* linkedChanel) {
    switch (state) {
    case 0: return TextCell(CellKind::ClientFree);
    case 1: return linkedChanel ? LinkedWithDeviceCell(linkedChanel) : ListCell{};
    case 2: return TextCell(CellKind::EventTranslation);
    default: return {};
    }
}

// A new row first gets kChanelColumns - 1 = 6 sub-items. Sub-item index is column - 1 because
// column 0 is the caption; columns 1 to 5 come from the record and the state fills sub-item 5. The
// rate sub-item is not written here.
void ShowChanelRow(TListItem* row, const TELV_UDP_FULL_CHANEL_DATA& record, bool isNew,
                   const TELV_FULL_CLIENT_DATA* linkedClient, TrafficTotals& totals) {
    if (!row) return;
    if (isNew)
        for (int i = 0; i < kChanelColumns - 1; ++i) row->AddSubItem();
    row->Caption() = ChanelRecordCell(record, 0);
    for (int column = 1; column < kChanelStateColumn; ++column) row->SubItem(column - 1) = ChanelRecordCell(record, column);
    row->SubItem(kChanelStateColumn - 1) = ChanelListStateCell(record, linkedClient);
    // The record's traffic is added on every call, whether the row is new or not.
    totals.AddChanel(record.RxBytes(), record.TxBytes());
}

// Same order as ShowChanelRow, with four sub-items: columns 1 to 3 from the record, then the state
// in sub-item 3.
void ShowClientRow(TListItem* row, const TELV_FULL_CLIENT_DATA& record, bool isNew,
                   const TELV_UDP_FULL_CHANEL_DATA* linkedChanel, TrafficTotals& totals) {
    if (!row) return;
    if (isNew)
        for (int i = 0; i < kClientColumns - 1; ++i) row->AddSubItem();
    row->Caption() = ClientRecordCell(record, 0);
    for (int column = 1; column < kClientStateColumn; ++column) row->SubItem(column - 1) = ClientRecordCell(record, column);
    row->SubItem(kClientStateColumn - 1) = ClientListStateCell(record, linkedChanel);
    totals.AddClient(record.RxBytes(), record.TxBytes());
}

}  // namespace telv
