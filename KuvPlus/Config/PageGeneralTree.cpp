// The vehicle configuration tree of the General page: the library's outline
// as a tree, the unit's vehicle found by its CAN code, and the choice of a
// configuration by a double click (or Enter) on its node.
#include "KuvPlus/Config/FormConfig.h"

#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "common/CodePage.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

namespace kuv {

namespace {

// The unit's own part of the CAN code, shown beside the caption.
constexpr size_t kOwnDigits = 12;
constexpr int kRoleNode = Qt::UserRole;  // the node's index in FNodeKeys

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Keeps a widget from repainting while a block of changes runs.
class TNoRepaint {
public:
    explicit TNoRepaint(QWidget* w) : w_(w) { w_->setUpdatesEnabled(false); }
    ~TNoRepaint() { w_->setUpdatesEnabled(true); }
    TNoRepaint(const TNoRepaint&) = delete;
    TNoRepaint& operator=(const TNoRepaint&) = delete;

private:
    QWidget* w_;
};

// "%1" and "%2" of a message text.
std::string Filled(std::string text, const std::string& first, const std::string& second) {
    for (const auto& [mark, value] : {std::pair{"%1", first}, std::pair{"%2", second}})
        if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

void TFormConfig::LoadConfigTree() {
    LabelCarConfig->setText(Q(FCarConfigCaption));
    connect(TreeConfig, &QTreeWidget::itemDoubleClicked, this, [this] { TreeConfigDblClick(); });
    TreeConfig->installEventFilter(this);

    // Without the library the tree stays empty and the labels keep their
    // texts.
    std::string outline;
    if (!ReadResourceOutline(data_.ResourcesPath(), outline)) return;
    int errorLine = 0;
    if (!FNodeKeys.Load(Cp1252ToUtf8(outline), errorLine)) {
        // A faulty library must not keep the editor from opening: it says
        // where the fault is and opens with an empty tree. The box waits
        // until the window shows, when the opener has given it its caption.
        outlineError_ = Filled(Message(MessErrorOutline), data_.ResourcesPath(), std::to_string(errorLine));
    }
    IndexConfigNodes();
    ShowCurrentConfig();
    ButtonSave->setEnabled(data_.IsModified());
}

void TFormConfig::IndexConfigNodes() {
    const TNoRepaint locked(TreeConfig);
    TreeConfig->clear();
    nodeItems_.clear();
    nodeItems_.reserve(FNodeKeys.Count());
    QList<QTreeWidgetItem*> roots;
    for (size_t i = 0; i < FNodeKeys.Count(); ++i) {
        const TVehicleIndex::TNode& node = FNodeKeys.Node(i);
        auto* item = new QTreeWidgetItem(QStringList{Q(node.Text)});
        item->setData(0, kRoleNode, int(i));
        if (node.Parent < 0) roots.append(item);
        else nodeItems_[size_t(node.Parent)]->addChild(item);
        nodeItems_.push_back(item);
    }
    TreeConfig->addTopLevelItems(roots);
}

void TFormConfig::ShowCurrentConfig() {
    const std::string code = data_.GetCanCodeHex();
    std::string own = code.substr(0, kOwnDigits);
    own.erase(0, std::min(own.find_first_not_of('0'), own.size() - 1));
    LabelCarConfig->setText(Q(FCarConfigCaption + " (" + own + ")"));
    LabelCarConfig->adjustSize();  // the code beside the caption in full

    const TNoRepaint locked(TreeConfig);
    TreeConfig->collapseAll();
    const int found = FNodeKeys.Find(code);
    if (found < 0) {
        TreeConfig->clearSelection();
        TreeConfig->setCurrentItem(nullptr);
        LabelCurrConfig->clear();
        return;
    }
    QTreeWidgetItem* item = nodeItems_[size_t(found)];
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
    TreeConfig->setCurrentItem(item);
    TreeConfig->scrollToItem(item);
    LabelCurrConfig->setText(Q(FNodeKeys.Path(size_t(found))));
}

void TFormConfig::TreeConfigDblClick() {
    QTreeWidgetItem* item = TreeConfig->currentItem();
    if (!item || !item->isSelected() || busy_) return;
    const TVehicleIndex::TNode& node = FNodeKeys.Node(size_t(item->data(0, kRoleNode).toInt()));
    if (node.Block == 0) return;  // a folder, or a line without a configuration
    if (Box(TMsgKind::Question, Message(MessLoadBaseConfig), TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes)
        return;

    TVehicleApply result = TVehicleApply::NoText;
    BusyWork(data_.Proto->IsConnected(),
             [&](TProgressBar* bar) { result = data_.ApplyVehicleConfig(node.Block, node.Code, bar); });
    switch (result) {
        case TVehicleApply::NoText: Box(TMsgKind::Error, Message(MessErrorLoadBaseConfig)); return;
        case TVehicleApply::WriteFailed:
            ShowLinkState();
            Box(TMsgKind::Error, Message(MessErrorDownloadConfig));
            return;
        case TVehicleApply::Loaded: break;
    }
    ShowCurrentConfig();
    ButtonSave->setEnabled(data_.IsModified());
    ShowLinkState();
    Box(TMsgKind::Information, Message(MessOkLoadBaseConfig));
}

bool TFormConfig::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the selected node chooses it, as a double click does.
    if (watched == TreeConfig && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TreeConfigDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kuv
