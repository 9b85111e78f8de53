/*
 * Builds and runs the monitor's main window: a toolbar for the server address and request
 * settings, two filtered list views over the channel and client row stores that MonitorTables
 * fills, a traffic chart tab, a log pane and status panels. The constructor wires the tables and
 * the ConnectionController to the window; BuildControls then creates the widgets and actions, and
 * FormCreate loads the saved settings into them, so it must come after BuildControls. Two timers
 * drive the controller, and ActionUpdate refreshes the actions' enabled state on each tick, before
 * a popup opens and before the command menu opens. On close the options and the layout are posted
 * to the settings writer and flushed to disk.
 */
#include "MainForm.h"

#include "ChmViewer.h"
#include "DisconnectCommands.h"
#include "HeaderColumns.h"
#include "Help.h"
#include "LogKeeper.h"
#include "OwnVersion.h"
#include "Reconnector.h"
#include "RowExport.h"
#include "RowTexts.h"
#include "RowsView.h"
#include "SaveFileDialog.h"
#include "Sorting.h"
#include "Sysutil.h"
#include "TotalsPanels.h"
#include "TrafficChart.h"
#include "WholeFile.h"
#include "WindowLayout.h"
#include "WindowPlacement.h"
#include "WorkerJobs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace telv {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The document's columns, then the rate column.
const QStringList kChanelHeaders = {"ID прибора",     "Тип прибора", "Адрес",            "Событие",
                                    "Время на связи", "RX / TX",     "Состояние канала", "Скорость RX / TX"};
// Widths in the order of kChanelHeaders: BuildControls indexes this array by header position, so
// it needs one entry for each of the eight headers.
const int kChanelWidths[] = {100, 100, 120, 100, 100, 100, 150, 170};
const QStringList kClientHeaders = {"ID клиента", "Адрес", "Время на связи", "RX / TX", "Состояние", "Скорость RX / TX"};
// Widths in the order of kClientHeaders, one for each of the six headers, indexed the same way.
const int kClientWidths[] = {180, 120, 100, 150, 220, 170};

// The filter looks at the device ID, model and address of a channel, the name and address of a client.
const std::vector<int> kChanelFilterColumns = {0, 1, 2};
// Logical column numbers of the view, the numbering the row filter uses, where 0 is the caption
// column.
const std::vector<int> kClientFilterColumns = {0, 1};
// Typing in a filter box applies the text after this pause.
constexpr int kFilterDelayMs = 150;

// "HH:mm:ss" of the local time, formatted once a second: a flood of events asks for it a hundred
// thousand times a second, and each local time costs a look at the time zone.
const QByteArray& TimeOfDayText() {
    // The second that was last formatted; starting at -1 makes the first call format.
    static std::time_t formattedSecond = -1;
    static QByteArray formatted;
    const std::time_t now = std::time(nullptr);
    // Example: calls at 12:00:05.1 and 12:00:05.9 see the same second and share one formatted
    // text; a call at 12:00:06.0 formats again.
    if (now != formattedSecond) {
        formattedSecond = now;
        formatted = QTime::currentTime().toString("HH:mm:ss").toUtf8();
    }
    return formatted;
}

}  // namespace

// The settings writer reports each save's outcome to saveReport_, which passes failures on to
// ReportFailure; a null registry is replaced by a new TRegistry.
TMainFrame::TMainFrame(std::unique_ptr<TRegistry> registry, QWidget* parent)
    : QMainWindow(parent),
      saveReport_([this](const std::string& line) { ReportFailure(line); }),
      settings_(std::make_unique<SettingsWriter>(registry ? std::move(registry) : std::make_unique<TRegistry>(),
                                                 [this](const SettingsWriter::Result& result) {
                                                     if (result.Saved)
                                                         saveReport_.Saved();
                                                     else
                                                         saveReport_.Failed(result.Reason);
                                                 })),
      chanelRows_(kChanelViewColumns, RenderCell),
      clientRows_(kClientViewColumns, RenderCell) {
    // The tables fill both row stores and write their totals through the window, seen here as its
    // StatusPanels side.
    tables_ = std::make_unique<MonitorTables>(chanelRows_, clientRows_, static_cast<StatusPanels&>(*this));
    // After each totals update, the rates panel shows the channel and client rates, and the chart
    // takes a sample stamped with the current time in milliseconds.
    tables_->AfterTotals = [this] {
        RatesPanel->SetText(Q(RateTotalsText(tables_->ChanelRates, tables_->ClientRates)));
        Traffic->AddSample(QDateTime::currentMSecsSinceEpoch(), *tables_);
    };
    controller_ = std::make_unique<ConnectionController>(static_cast<ConnectionView&>(*this), *tables_);
    // The messages are prepared on a thread of their own and applied here, one step each; the
    // connection holds the next messages until one is applied.
    tables_->SetJobs(std::make_unique<WorkerJobs>());
    // Each applied message lets the controller hand over the next one.
    tables_->Applied = [this] { controller_->ResumeDispatch(); };
    tables_->Failed = [this](const std::string& reason) {
        LogEvent(Format("Ошибка при обработке сообщения сервера: %s", reason.c_str()));
    };
    TAsyncSocket::SockInit();
    // Read before FormCreate, which reads the address history with the settings only when it is
    // not late; when it is late, StartLateHistory runs once the window is built.
    settings_->WithRegistry([this](TRegistry& store) { historyLate_ = IsHistoryReadLate(store); });
    BuildControls();
    FormCreate();
    if (historyLate_) StartLateHistory();
}

TMainFrame::~TMainFrame() {
    // The socket goes first, closed without a word to the server; then the tables and rows.
    controller_.reset();
    logKeeper_.reset();  // the last lines go to the log file
    // The list views and their models read the row stores, which are members and so would go
    // before the window's child widgets: the views and models go first.
    delete ChanelListView;
    delete ClientListView;
    delete chanelModel_;
    delete clientModel_;
}

void TMainFrame::BuildControls() {
    setWindowTitle("TELV клиент");
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);

    // Buttons, menus, popups and shortcuts all trigger these same action objects, so enabling or
    // disabling an action affects every place it appears.
    ConnectDisconectAction = new QAction("Подключить", this);
    RequestAction = new QAction("Запрос", this);
    ResetChanel = new QAction("Сбросить соединение с прибором", this);
    CloseChanel = new QAction("Отключить приборы", this);
    CloseChanelInterval = new QAction("Отключить приборы завершив интервал опроса", this);
    CloseClient = new QAction("Отключить клиенты", this);
    connect(ConnectDisconectAction, &QAction::triggered, this, [this] {
        reconnect_->Stop();  // the operator decides now
        controller_->ConnectDisconectActionExecute();
        // Refreshes the enabled state at once, without waiting for the next timer tick.
        ActionUpdate();
    });
    connect(RequestAction, &QAction::triggered, this, [this] {
        // The enabled state is refreshed only by ActionUpdate, so the controller is asked again
        // when the action fires.
        if (controller_->ActionsEnabled()) controller_->RequestActionExecute();
    });
    connect(ResetChanel, &QAction::triggered, this, [this] { ChanelDisconnectCommand(kResetChanel); });
    connect(CloseChanel, &QAction::triggered, this, [this] { ChanelDisconnectCommand(kCloseChanel); });
    connect(CloseChanelInterval, &QAction::triggered, this, [this] { ChanelDisconnectCommand(kCloseChanelInterval); });
    connect(CloseClient, &QAction::triggered, this, &TMainFrame::CloseClientExecute);

    CopyAction = new QAction("Копировать", this);
    ExportAction = new QAction("Экспорт в CSV...", this);
    FilterAction = new QAction("Фильтр", this);
    ChanelTabAction = new QAction("Приборы", this);
    ClientTabAction = new QAction("Клиенты", this);
    ChartTabAction = new QAction("Трафик", this);
    ShowOnChartAction = new QAction("Показать на графике", this);
    RemoveFromChartAction = new QAction("Убрать с графика", this);
    HelpAction = new QAction("Справка", this);
    ExitAction = new QAction("Выход", this);
    ConnectDisconectAction->setShortcut(Qt::CTRL | Qt::Key_D);
    RequestAction->setShortcut(Qt::Key_F5);
    // The commands and copying act on the selected rows of the view that has the focus.
    ResetChanel->setShortcut(Qt::CTRL | Qt::Key_Delete);
    // Delete is bound twice, for channels and for clients. With the widget-with-children context
    // below, and each action added only to its own view, only the action whose view holds the
    // focus fires.
    CloseChanel->setShortcut(Qt::Key_Delete);
    CloseChanelInterval->setShortcut(Qt::SHIFT | Qt::Key_Delete);
    CloseClient->setShortcut(Qt::Key_Delete);
    CopyAction->setShortcut(QKeySequence::Copy);
    for (QAction* action : {ResetChanel, CloseChanel, CloseChanelInterval, CloseClient, CopyAction})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ExportAction->setShortcut(Qt::CTRL | Qt::Key_S);
    FilterAction->setShortcut(QKeySequence::Find);
    ChanelTabAction->setShortcut(Qt::CTRL | Qt::Key_1);
    ClientTabAction->setShortcut(Qt::CTRL | Qt::Key_2);
    ChartTabAction->setShortcut(Qt::CTRL | Qt::Key_3);
    HelpAction->setShortcut(QKeySequence::HelpContents);
    ExitAction->setShortcut(Qt::CTRL | Qt::Key_Q);
    connect(CopyAction, &QAction::triggered, this, &TMainFrame::CopySelectedRows);
    connect(ExportAction, &QAction::triggered, this, &TMainFrame::ExportActiveView);
    connect(FilterAction, &QAction::triggered, this, &TMainFrame::FocusFilter);
    // The indexes 0, 1 and 2 follow the order in which the tabs are added below.
    connect(ChanelTabAction, &QAction::triggered, this, [this] { PageControl1->setCurrentIndex(0); });
    connect(ClientTabAction, &QAction::triggered, this, [this] { PageControl1->setCurrentIndex(1); });
    connect(ChartTabAction, &QAction::triggered, this, [this] { PageControl1->setCurrentIndex(2); });
    connect(ShowOnChartAction, &QAction::triggered, this, [this] { ShowSelectedOnChart(ActiveView()); });
    connect(RemoveFromChartAction, &QAction::triggered, this, [this] { RemoveSelectedFromChart(ActiveView()); });
    connect(HelpAction, &QAction::triggered, this,
            [this] { FormHelp(kKeywordHelpCommand, std::string(kWindowHelpKeyword).c_str()); });
    connect(ExitAction, &QAction::triggered, this, &QWidget::close);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildToolBar());

    chanelModel_ = new ListViewModel(chanelRows_, kChanelHeaders, this);
    clientModel_ = new ListViewModel(clientRows_, kClientHeaders, this);
    chanelModel_->SetFilterColumns(kChanelFilterColumns);
    clientModel_->SetFilterColumns(kClientFilterColumns);
    MatchFiltersOnTheTables();
    chanelPopup_ = new QMenu(this);
    chanelPopup_->addActions({ResetChanel, CloseChanel, CloseChanelInterval});
    clientPopup_ = new QMenu(this);
    clientPopup_->addAction(CloseClient);
    for (QMenu* popup : {chanelPopup_, clientPopup_}) {
        popup->addSeparator();
        popup->addActions({CopyAction, ExportAction});
        popup->addSeparator();
        popup->addActions({ShowOnChartAction, RemoveFromChartAction});
    }
    ChanelListView = BuildListView(chanelModel_, chanelPopup_);
    ClientListView = BuildListView(clientModel_, clientPopup_);
    // The actions are added to the views themselves so that their widget-scoped shortcuts work
    // while focus is in that view; the popups only list them.
    ChanelListView->addActions({ResetChanel, CloseChanel, CloseChanelInterval, CopyAction});
    ClientListView->addActions({CloseClient, CopyAction});
    for (int i = 0; i < kChanelHeaders.size(); ++i) ChanelListView->setColumnWidth(i, kChanelWidths[i]);
    for (int i = 0; i < kClientHeaders.size(); ++i) ClientListView->setColumnWidth(i, kClientWidths[i]);
    // The boolean tells ColumnClick which table was clicked: true means the channel table.
    connect(ChanelListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { ColumnClick(true, c); });
    connect(ClientListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { ColumnClick(false, c); });
    InstallColumnMenu(ChanelListView);
    InstallColumnMenu(ClientListView);

    ChanelFilter = new QLineEdit;
    ChanelFilter->setPlaceholderText("Фильтр: ID, адрес, модель");
    ClientFilter = new QLineEdit;
    ClientFilter->setPlaceholderText("Фильтр: имя клиента, адрес");
    // The timer is single-shot and restarted by every textChanged, so the filter is applied once,
    // kFilterDelayMs after the last keystroke. Typing "abc" quickly gives one ApplyFilters, not
    // three.
    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(kFilterDelayMs);
    connect(&filterTimer_, &QTimer::timeout, this, &TMainFrame::ApplyFilters);
    for (auto [filter, view] : {std::pair{ChanelFilter, ChanelListView}, std::pair{ClientFilter, ClientListView}}) {
        filter->setClearButtonEnabled(true);
        filter->installEventFilter(this);
        connect(filter, &QLineEdit::textChanged, &filterTimer_, qOverload<>(&QTimer::start));
        // Enter applies the filter at once, without waiting for the timer, and gives the focus to
        // the list that the box filters.
        connect(filter, &QLineEdit::returnPressed, this, [this, shown = view] {
            ApplyFilters();
            shown->setFocus();
        });
    }

    PageControl1 = new QTabWidget;
    PageControl1->addTab(BuildFilteredPage(ChanelFilter, ChanelListView), "Приборы");
    PageControl1->addTab(BuildFilteredPage(ClientFilter, ClientListView), "Клиенты");
    Traffic = new TrafficChart;
    PageControl1->addTab(Traffic, "Трафик");
    // The shown-rows panel follows both tab switches and each model's changes to its shown rows.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainFrame::UpdateShownPanel);
    connect(chanelModel_, &ListViewModel::ShownRowsChanged, this, &TMainFrame::UpdateShownPanel);
    connect(clientModel_, &ListViewModel::ShownRowsChanged, this, &TMainFrame::UpdateShownPanel);

    ConsoleMemo = new LogPane(kMaxLogLines);
    // Mouse events reach the pane's viewport, not the pane itself, so the filter watches the
    // viewport for the double click.
    ConsoleMemo->viewport()->installEventFilter(this);

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->setHandleWidth(4);
    Splitter2->addWidget(PageControl1);
    Splitter2->addWidget(ConsoleMemo);
    Splitter2->setStretchFactor(0, 1);
    // The first pane gets what is left of the 467-pixel client height after the 37-pixel toolbar,
    // the 86 pixels given to the log pane, the 4-pixel handle and a further 22. Sizes restored by
    // RestoreLayout replace these.
    Splitter2->setSizes({467 - 37 - 86 - 4 - 22, 86});
    layout->addWidget(Splitter2, 1);
    setCentralWidget(central);

    AddTotalsPanels(*statusBar(), StatusPanel);
    RatesPanel = new SparePanel(*statusBar(), StatusPanel);
    ShownPanel = new QLabel;
    ShownPanel->setTextFormat(Qt::PlainText);
    ShownPanel->hide();
    statusBar()->addPermanentWidget(ShownPanel);
    BuildReconnect();
    BuildLogKeeping();
    BuildMenuBar();
    // The client area stays as designed, unless the totals need more; the menu bar comes on top.
    resize(std::max(785, statusBar()->sizeHint().width()), 467 + menuBar()->sizeHint().height());

    // The 100 ms timer drives the controller and refreshes the actions. The request timer starts
    // at one second, and FormCreate then sets its period from the saved interval.
    Timer.setInterval(100);
    connect(&Timer, &QTimer::timeout, this, &TMainFrame::TimerTimer);
    ReqTimer.setInterval(1000);
    connect(&ReqTimer, &QTimer::timeout, this, [this] { controller_->ReqTimerTimer(); });
    Timer.start();
    ReqTimer.start();
    // Sets the actions' state before the first tick.
    ActionUpdate();
}

QWidget* TMainFrame::BuildToolBar() {
    auto* bar = new QWidget;
    // This 37-pixel height is also taken off the splitter's first pane in BuildControls.
    bar->setFixedHeight(37);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 8, 2);

    AddrEdit = new AddressBox;
    AddrEdit->setMinimumWidth(110);
    // The remembered addresses as one list: a long history is replaced in one step.
    addrList_ = new QStringListModel(this);
    AddrEdit->setModel(addrList_);
    // Sized for an address, not by measuring every remembered one (the history may be long).
    AddrEdit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddrEdit->setMinimumContentsLength(15);
    // Uniform item sizes let the drop-down list lay out a long history without measuring each
    // entry.
    if (auto* list = qobject_cast<QListView*>(AddrEdit->view())) list->setUniformItemSizes(true);
    PortEdit = new QLineEdit;
    PortEdit->setFixedWidth(50);
    ConnectButton = new QPushButton;
    ConnectButton->setFixedWidth(100);
    // The button copies the action's caption now and on every change, so a caption set through
    // SetConnectCaption shows on both.
    ConnectButton->setText(ConnectDisconectAction->text());
    connect(ConnectButton, &QPushButton::clicked, ConnectDisconectAction, &QAction::trigger);
    connect(ConnectDisconectAction, &QAction::changed, this,
            [this] { ConnectButton->setText(ConnectDisconectAction->text()); });
    // Only the operator's edits and picks run the port lookup.
    connect(AddrEdit, &AddressBox::OperatorChanged, this, &TMainFrame::AddrEditChange);

    RequestButton = new QPushButton(RequestAction->text());
    RequestButton->setFixedWidth(83);
    connect(RequestButton, &QPushButton::clicked, RequestAction, &QAction::trigger);
    // The button's enabled state mirrors the action's, which ActionUpdate sets.
    connect(RequestAction, &QAction::changed, this, [this] { RequestButton->setEnabled(RequestAction->isEnabled()); });
    AutoRequest = new QCheckBox("Автозапрос");
    AutoRequest->setChecked(true);
    connect(AutoRequest, &QCheckBox::toggled, this, &TMainFrame::AutoRequestClick);
    UpDown = new QSpinBox;
    UpDown->setRange(1, 100);
    UpDown->setValue(1);
    // The line edit is read-only, so no value can be typed in; valueChanged then comes only from
    // arrow steps within 1..100.
    UpDown->findChild<QLineEdit*>()->setReadOnly(true);  // stepped only by its arrows
    UpDown->setFixedWidth(51);
    connect(UpDown, &QSpinBox::valueChanged, this, &TMainFrame::UpDownChangingEx);
    EventCheckBox = new QCheckBox("События сервера");
    EventCheckBox->setChecked(true);
    connect(EventCheckBox, &QCheckBox::toggled, this, [this] { controller_->EventCheckBoxClick(); });

    row->addWidget(new QLabel("Адрес"));
    row->addWidget(AddrEdit);
    row->addWidget(new QLabel("Порт"));
    row->addWidget(PortEdit);
    row->addWidget(ConnectButton);
    row->addSpacing(16);
    row->addWidget(RequestButton);
    row->addWidget(AutoRequest);
    row->addWidget(UpDown);
    row->addWidget(new QLabel("сек"));
    row->addWidget(EventCheckBox);
    row->addStretch(1);
    return bar;
}

QTreeView* TMainFrame::BuildListView(ListViewModel* model, QMenu* popup) {
    auto* view = new RowsView;
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->header()->setSectionsClickable(true);
    view->header()->setStretchLastSection(false);
    model->TrackSelection(view->selectionModel());
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, and ShowPopup maps it to global ones.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view, popup](const QPoint& at) { ShowPopup(view, popup, at); });
    view->installEventFilter(this);  // the menu key: see eventFilter
    return view;
}

QWidget* TMainFrame::BuildFilteredPage(QLineEdit* filter, QTreeView* view) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    column->addWidget(filter);
    column->addWidget(view, 1);
    return page;
}

void TMainFrame::BuildMenuBar() {
    QMenu* file = menuBar()->addMenu("Файл");
    file->addActions({ConnectDisconectAction, RequestAction, ReconnectAction, LogToFileAction});
    file->addSeparator();
    file->addActions({ExportAction, SaveLogAction});
    file->addSeparator();
    file->addAction(ExitAction);
    QMenu* edit = menuBar()->addMenu("Правка");
    edit->addActions({CopyAction, FilterAction});
    QMenu* show = menuBar()->addMenu("Вид");
    show->addActions({ChanelTabAction, ClientTabAction, ChartTabAction});
    QMenu* commands = menuBar()->addMenu("Команды");
    commands->addActions({ResetChanel, CloseChanel, CloseChanelInterval});
    commands->addSeparator();
    commands->addAction(CloseClient);
    // The command items are enabled or disabled just before the menu opens, not only on the next
    // tick.
    connect(commands, &QMenu::aboutToShow, this, &TMainFrame::ActionUpdate);
    QMenu* help = menuBar()->addMenu("Справка");
    help->addAction(HelpAction);
}

void TMainFrame::ShowPopup(QTreeView* view, QMenu* popup, const QPoint& at) {
    // The enabled state is refreshed first, so the popup does not offer a command the controller
    // can no longer run.
    ActionUpdate();
    popup->popup(view->viewport()->mapToGlobal(at));
}

QTreeView* TMainFrame::ActiveView() const {
    // Any tab other than the clients tab, the chart tab included, yields the channel view; callers
    // that must not act on the chart check ChartTabShown first.
    return PageControl1->currentIndex() == 1 ? ClientListView : ChanelListView;
}

bool TMainFrame::ChartTabShown() const { return PageControl1->currentWidget() == Traffic; }

void TMainFrame::ShowSelectedOnChart(QTreeView* view) {
    const bool client = view == ClientListView;
    const ListViewModel* model = ModelOf(view);
    for (const TListItem* item : model->ShownRows()) {
        if (!item->Selected()) continue;
        // A channel by its device ID; a client by its name and address, which tell clients apart.
        QString name = Q(model->Rows().Text(*item, 0));
        if (client) name += " " + Q(model->Rows().Text(*item, 1));
        // A row the chart does not take is skipped. Once the chart already follows kMaxRows rows,
        // the loop stops, because later rows would not be taken either.
        if (!Traffic->FollowRow({client, static_cast<Handle>(item->Data), name}) &&
            Traffic->Followed().size() >= TrafficChart::kMaxRows)
            break;
    }
}

void TMainFrame::RemoveSelectedFromChart(QTreeView* view) {
    for (const TListItem* item : ModelOf(view)->ShownRows())
        if (item->Selected()) Traffic->UnfollowRow(view == ClientListView, static_cast<Handle>(item->Data));
}

ListViewModel* TMainFrame::ModelOf(QTreeView* view) const {
    return view == ClientListView ? clientModel_ : chanelModel_;
}

void TMainFrame::FocusFilter() {
    // On the chart tab this focuses the channel filter, since ActiveView returns the channel view
    // there.
    QLineEdit* filter = ActiveView() == ClientListView ? ClientFilter : ChanelFilter;
    filter->setFocus(Qt::ShortcutFocusReason);
    filter->selectAll();
}

// "Показано N из M" for the active tab while its filter hides rows; the totals panels stay.
void TMainFrame::UpdateShownPanel() {
    const ListViewModel* model = ModelOf(ActiveView());
    // The panel stays hidden while the model reports no filtering or while the chart is in front.
    // Example: 3 of 120 client rows matching gives "Показано 3 из 120".
    if (!model->Filtered() || ChartTabShown()) {
        ShownPanel->hide();
        return;
    }
    ShownPanel->setText(QString("Показано %1 из %2").arg(model->rowCount()).arg(model->TotalRowCount()));
    ShownPanel->show();
}

QString TMainFrame::SelectedRowsText(QTreeView* view) const {
    const ListViewModel* model = ModelOf(view);
    // Rows the filter hides are never selected, so these are the selected rows on screen.
    std::vector<const TListItem*> rows;
    for (const TListItem* item : model->ShownRows())
        if (item->Selected()) rows.push_back(item);
    // No selection gives an empty text, which CopySelectedRows treats as nothing to copy, leaving
    // the clipboard as it is.
    if (rows.empty()) return {};
    std::vector<std::string> captions;
    for (int c = 0; c < model->columnCount(); ++c) captions.push_back(model->HeaderText(c).toStdString());
    return Q(TabSeparatedText(ViewTable(model->Rows(), captions, ColumnsShown(view), std::move(rows))));
}

void TMainFrame::CopySelectedRows() {
    // On the chart tab Copy does nothing; otherwise ActiveView would return the channel view,
    // which is not on screen.
    if (ChartTabShown()) return;
    const QString text = SelectedRowsText(ActiveView());
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool TMainFrame::ExportCsv(QTreeView* view, const QString& path, QString& error) const {
    const ListViewModel* model = ModelOf(view);
    std::vector<std::string> captions;
    for (int c = 0; c < model->columnCount(); ++c) captions.push_back(model->HeaderText(c).toStdString());
    const std::vector<const TListItem*> rows(model->ShownRows().begin(), model->ShownRows().end());
    QByteArray bytes;
    // The whole CSV is built in memory and written with one call. The sink always returns true.
    WriteCsv(ViewTable(model->Rows(), captions, ColumnsShown(view), rows), [&bytes](std::string_view piece) {
        bytes.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return true;
    });
    return WriteWholeFile(path, bytes, &error);
}

void TMainFrame::ExportActiveView() {
    if (ChartTabShown()) {
        Traffic->ExportWithDialog();
        return;
    }
    QTreeView* view = ActiveView();
    const QString name = view == ClientListView ? "Клиенты.csv" : "Приборы.csv";
    const QString path = AskSavePath(this, "Экспорт в CSV", name, kCsvFileFilter, "csv");
    // An empty path ends the export with no message.
    if (path.isEmpty()) return;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool exported = ExportCsv(view, path, error);
    // The cursor is restored before any message box, so the box does not show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!exported)
        QMessageBox::critical(this, "Экспорт в CSV", QString("Не удалось записать файл %1:\n%2").arg(path, error));
}

// Reads the settings into the controls, then the caption and help.
void TMainFrame::FormCreate() {
    ClientSettings settings;
    // The flag read in the constructor is passed inverted: a late history is not read here, and
    // StartLateHistory takes it after the window is built.
    ReadSettings([this, &settings](TRegistry& registry) { settings = ReadClientSettings(registry, !historyLate_); });
    AddrEdit->setEditText(Q(settings.ServerAddress));
    PortEdit->setText(Q(settings.ServerPort));
    AutoRequest->setChecked(settings.AutoRequest);
    // Called explicitly because setChecked emits toggled only when the state changes. The box
    // starts checked, so a saved true would emit nothing and leave UpDown's enabled state unset.
    AutoRequestClick();
    UpDown->setValue(settings.AutoRequestInterval);
    // For the same reason: valueChanged fires only on a change from the initial 1. UpDown->value()
    // is the saved interval after the spin box has clamped it to 1..100, so a saved 250 arrives as
    // 100, and UpDownChangingEx clamps it again.
    UpDownChangingEx(UpDown->value());
    EventCheckBox->setChecked(settings.EnableEventTranslate);
    Servers = settings.History;
    FillAddrList();

    RestoreLayout();

    setWindowTitle(windowTitle() + " " + Q(ReadOwnVersion(controller_->ClientVersion)));

    helpViewer_ = LoadHtmlHelp();  // F1: HelpAction
}

void TMainFrame::RestoreLayout() {
    // Passes the present counts of list columns, splitter panes and tabs to ReadWindowLayout,
    // together with how many view columns each table has beyond its data columns.
    const WindowShape shape{static_cast<int>(kChanelHeaders.size()), static_cast<int>(kClientHeaders.size()),
                            Splitter2->count(), PageControl1->count(), kChanelViewColumns - kChanelColumns,
                            kClientViewColumns - kClientColumns};
    WindowLayout layout;
    ReadSettings([&](TRegistry& registry) { layout = ReadWindowLayout(registry, shape); });
    ApplyColumnLayout(ChanelListView, layout.ChanelColumns);
    ApplyColumnLayout(ClientListView, layout.ClientColumns);
    if (layout.ChanelHidden) SetHiddenColumns(ChanelListView, *layout.ChanelHidden);
    if (layout.ClientHidden) SetHiddenColumns(ClientListView, *layout.ClientHidden);
    // With no saved sizes, the defaults set in BuildControls stay.
    if (!layout.SplitterSizes.empty())
        Splitter2->setSizes(QList<int>(layout.SplitterSizes.begin(), layout.SplitterSizes.end()));
    if (layout.ActiveTab) PageControl1->setCurrentIndex(*layout.ActiveTab);
    std::optional<WindowPlace> place = layout.Place;
    // When no place is stored, the stored geometry record is converted into one. With neither,
    // PlaceWindow gets an empty optional.
    if (!place && !layout.WindowGeometry.empty()) place = PlaceFromGeometryRecord(*this, layout.WindowGeometry);
    PlaceWindow(*this, place);
}

void TMainFrame::SaveLayout() {
    WindowLayout layout;
    layout.ChanelColumns = ColumnLayoutOf(ChanelListView);
    layout.ClientColumns = ColumnLayoutOf(ClientListView);
    layout.ChanelHidden = HiddenColumns(ChanelListView);
    layout.ClientHidden = HiddenColumns(ClientListView);
    const QList<int> sizes = Splitter2->sizes();
    layout.SplitterSizes.assign(sizes.begin(), sizes.end());
    // Sizes whose formatted text would not parse back for this pane count are dropped rather than
    // saved.
    if (!ParseSizes(FormatSizes(layout.SplitterSizes), Splitter2->count())) layout.SplitterSizes.clear();
    layout.ActiveTab = PageControl1->currentIndex();
    layout.Place = PlaceOf(*this);
    // The layout is copied into the job by value, so the writer can run the job after the window's
    // state has changed.
    settings_->Post(SettingsWriter::Kind::Layout,
                    [layout](TRegistry& registry) { return SaveWindowLayout(registry, layout); });
}

bool TMainFrame::FormHelp(std::uint16_t command, const char* keyword) {
    bool callHelp = false;
    return telv::FormHelp(helpViewer_, command, keyword, callHelp);
}

void TMainFrame::AutoRequestClick() {
    UpDown->setEnabled(AutoRequest->isChecked());
}

void TMainFrame::UpDownChangingEx(int newValue) {
    // The period follows only values the control can show: never 0 ms, never an overflow.
    const int seconds = std::clamp(newValue, kMinRequestInterval, kMaxRequestInterval);
    // Example: 5 from the spin box gives a 5000 ms period.
    ReqTimer.setInterval(seconds * 1000);
}

void TMainFrame::TimerTimer() {
    controller_->TimerTimer();
    // The actions follow the controller's state within one 100 ms tick.
    ActionUpdate();
}

void TMainFrame::ActionUpdate() {
    const bool running = controller_->ActionsEnabled();
    for (QAction* action : {RequestAction, ResetChanel, CloseChanel, CloseChanelInterval, CloseClient})
        action->setEnabled(running);
}

void TMainFrame::ChanelDisconnectCommand(int mode) {
    // Checked again at trigger time, because a shortcut may fire between timer ticks.
    if (!controller_->HasSocket() || !controller_->ActionsEnabled()) return;
    // The commands are built from the channel rows and the channel data, and the mode picks the
    // kind of disconnect.
    controller_->SendCommands(
        ChanelDisconnectCommands(chanelRows_, tables_->ChanelData, static_cast<std::uint8_t>(mode)));
}

void TMainFrame::CloseClientExecute() {
    if (!controller_->HasSocket() || !controller_->ActionsEnabled()) return;
    controller_->SendCommands(CloseClientCommands(clientRows_, tables_->ClientData));
}

void TMainFrame::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainFrame::FormClose() {
    // The control values are captured when the window closes, and the write runs later on the
    // settings writer.
    settings_->Post(SettingsWriter::Kind::Options,
                    [autoRequest = AutoRequest->isChecked(), interval = UpDown->value(),
                     events = EventCheckBox->isChecked()](TRegistry& registry) {
                        return SaveClientOptions(registry, autoRequest, interval, events);
                    });
    SaveLayout();
    settings_->Flush();  // the program may end with the window: everything is on disk first
    logKeeper_->Flush();
}

void TMainFrame::ReportFailure(const std::string& line) {
    // Also on the error output: a failure at close has no log pane left to show it.
    std::fprintf(stderr, "telv-console: %s\n", line.c_str());
    LogEvent(line);
}

bool TMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A double click in the log pane clears it.
    if (event->type() == QEvent::MouseButtonDblClick && ConsoleMemo && watched == ConsoleMemo->viewport()) {
        ConsoleMemo->Clear();
        return true;
    }
    // The menu key opens a view's popup menu at its current row.
    if ((watched == ChanelListView || watched == ClientListView) && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        auto* view = static_cast<QTreeView*>(watched);
        const QRect row = view->visualRect(view->currentIndex());
        // The popup opens at the centre of the current row, or at the viewport's top-left when
        // there is no current row or the row is scrolled out of sight.
        const QPoint at = row.isValid() && view->viewport()->rect().intersects(row) ? row.center() : QPoint(0, 0);
        ShowPopup(view, view == ChanelListView ? chanelPopup_ : clientPopup_, at);
        return true;
    }
    // Escape in a filter box clears it.
    if ((watched == ChanelFilter || watched == ClientFilter) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !static_cast<QLineEdit*>(watched)->text().isEmpty()) {
        static_cast<QLineEdit*>(watched)->clear();
        // The filter is applied at once rather than after the filter delay.
        ApplyFilters();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainFrame::LogEvent(const std::string& text) {
    // Built in UTF-8 as the pane keeps it: a flood of events makes this the busiest path of the window.
    const QByteArray& time = TimeOfDayText();
    QByteArray line;
    // Example: "12:00:05" plus " - " plus "connected" is 8 + 3 + 9 = 20 bytes, reserved in one
    // allocation.
    line.reserve(time.size() + 3 + static_cast<qsizetype>(text.size()));
    line.append(time).append(" - ").append(text.data(), static_cast<qsizetype>(text.size()));
    // The keeper gets the line before it is moved into the pane.
    if (logKeeper_) logKeeper_->Add(line);
    ConsoleMemo->AppendUtf8(std::move(line));
}

std::string TMainFrame::AddressText() const { return AddrEdit->currentText().toStdString(); }
std::string TMainFrame::PortText() const { return PortEdit->text().toStdString(); }

void TMainFrame::SetServerEditsEnabled(bool enabled) {
    AddrEdit->setEnabled(enabled);
    PortEdit->setEnabled(enabled);
    // Traffic is tested because the controller exists before BuildControls creates the chart.
    if (enabled && Traffic) Traffic->AddGap();  // the connection ended: the chart shows the gap
}

void TMainFrame::SetConnectCaption(const std::string& caption) { ConnectDisconectAction->setText(Q(caption)); }
bool TMainFrame::AutoRequestChecked() const { return AutoRequest->isChecked(); }
bool TMainFrame::EventsChecked() const { return EventCheckBox->isChecked(); }

void TMainFrame::SetPanelText(int panel, const std::string& text) {
    // Only panels 0 and 1 are set; any other index is ignored.
    if (panel >= 0 && panel < 2) StatusPanel[panel]->setText(Q(text));
}

}  // namespace telv
