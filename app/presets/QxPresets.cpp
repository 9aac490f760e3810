/*
 * Keeps a list of preset entries in step with preset files on disk and passes the chosen entry to
 * the dialog through the link. Folder loading and import both fill the list by way of
 * PresetReader, while saving and exporting go through PresetWriter. Hovering shows an entry's
 * details and clicking applies it; the arrow keys do both. The user folder set by loadPresets is
 * where saved and imported files go, so it has to be loaded before either. Thumbnails are rendered
 * separately by updatePresets once image data is set, and the panel frees those pixmaps itself.
 */
#include "presets/QxPresets.h"

#include "binding/QxImProc.h"
#include "imagedata/QxImageData.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/PresetThumb.h"
#include "presets/PresetWriter.h"
#include "presets/QxPresetLink.h"
#include "presets/QxSavePresetDialog.h"
#include "presets/presetFolders.h"
#include "presets/prompts.h"
#include "support/displayConversions.h"
#include "support/japaneseLocale.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

// Stands outside the unnamed namespace below because Q_INIT_RESOURCE cannot be used inside a
// namespace.
static void initPresetResources()
{
    Q_INIT_RESOURCE(presets);
}

namespace {

const char* const kPluginName = "QuillexHushmark";
constexpr int kThumbWidth = 240;
constexpr int kThumbHeight = 180;
const QColor kEntryColour(88, 88, 88);
const QColor kHoverColour(150, 150, 150);

QFont pointFont(int points)
{
    QFont font;
    font.setPointSize(points);
    return font;
}

// Builds a button without text; retranslateUi supplies it. In a Japanese locale the button carries
// text only, with no icon.
QPushButton* panelButton(const char* icon)
{
    auto* button = new QPushButton();
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMaximumSize(58, 24);
    button->setFont(pointFont(9));
    if (!isJapaneseLocale()) {
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->setIconSize(QSize(16, 16));
    }
    return button;
}

// Preset file base names: the name with spaces as "_". Names from the save
// form hold only letters, digits, "_", "-" and spaces; anything else is
// replaced, so a name can never leave the preset folder.
QString fileBaseName(const QString& name)
{
    // Each character is replaced one for one, so the length stays the same: "Low ISO/2.a" becomes
    // "Low_ISO_2_a", and ".." becomes "__".
    QString base = name;
    for (QChar& c : base) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!keep)
            c = QLatin1Char('_');
    }
    return base;
}

} // namespace

QxPresets::QxPresets(QImage*, QWidget* parent) : QWidget(parent)
{
    initPresetResources();
    // The default runner shows the dialog modally. It has to be in place before the save button
    // can be clicked, as doSavePreset calls it without a check.
    runSaveDialog_ = [](QxSavePresetDialog& dialog) { return dialog.exec(); };
    // The order matters: setupConnections connects the list and buttons that setupUi creates.
    setupUi();
    setupConnections();
}

QxPresets::~QxPresets()
{
    // The thumbnails are freed here, while the list still exists; the list itself is a child
    // widget and goes later, in the base class destructor. Hidden rows count too, so the pixmaps
    // of overwritten and deleted presets are freed as well.
    for (int i = 0; i < list_->count(); ++i)
        if (auto* preset = dynamic_cast<PresetItem*>(list_->item(i)))
            delete preset->getThumbPixmap();
}

void QxPresets::setupUi()
{
    // Comes first because the layout below takes in the title and frame it creates. Although the
    // method is virtual, this call runs during construction and so reaches the version in this
    // class, not an override.
    setupInfoBox();

    list_ = new QListWidget();
    list_->setSpacing(3);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The list emits itemEntered without a pressed button only while mouse tracking is on; the
    // hover display depends on it.
    list_->setMouseTracking(true);
    list_->setMinimumSize(200, 200);
    list_->setFixedWidth(240);
    list_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    list_->setToolTip(tr("Displays all installed presets. Click on a preset to apply it."));

    saveButton_ = panelButton(":/resources/presetAdd.png");
    deleteButton_ = panelButton(":/resources/presetDelete.png");
    // Stays disabled until doPresetClicked finds a modifiable current preset.
    deleteButton_->setEnabled(false);
    importButton_ = panelButton(":/resources/presetImport.png");
    exportButton_ = panelButton(":/resources/presetExport.png");
    auto* buttons = new QHBoxLayout();
    buttons->setSizeConstraint(QLayout::SetMaximumSize);
    buttons->setContentsMargins(0, 2, 0, 5);
    buttons->setSpacing(2);
    buttons->addWidget(saveButton_);
    buttons->addWidget(deleteButton_);
    buttons->addWidget(importButton_);
    buttons->addWidget(exportButton_);

    presetsLabel_ = new QLabel(QStringLiteral("Presets"));

    // The widgets were created without parents; adding them to a layout installed on the panel
    // makes them its children, which is what later deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(infoTitle_);
    layout->addWidget(infoFrame_);
    layout->addWidget(presetsLabel_);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    retranslateUi();
}

void QxPresets::setupInfoBox()
{
    infoTitle_ = new QLabel(tr("Preset Info"));
    infoFrame_ = new QFrame();
    infoFrame_->setFixedSize(240, 170);
    infoFrame_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(infoFrame_);
    grid->setSpacing(3);
    grid->setAlignment(Qt::AlignLeft);
    const QFont font = pointFont(10);
    const QString captions[5] = {tr("Name:"), tr("Created By:"), tr("Camera:"), tr("ISO:"), tr("Image Type:")};
    // The row order is shared with displayPresetInfo, which fills the values by index. A new row
    // must be added in both places, in the array sizes and in the grid rows used for the
    // description below.
    for (int row = 0; row < 5; ++row) {
        infoCaptions_[row] = new QLabel(captions[row]);
        infoValues_[row] = new QLabel();
        // Preset texts come from files: never markup.
        infoValues_[row]->setTextFormat(Qt::PlainText);
        infoCaptions_[row]->setFont(font);
        infoValues_[row]->setFont(font);
        grid->addWidget(infoCaptions_[row], row, 0);
        grid->addWidget(infoValues_[row], row, 1);
    }
    descCaption_ = new QLabel(tr("Description:"));
    descCaption_->setFont(font);
    grid->addWidget(descCaption_, 5, 0, 1, 2);
    descBox_ = new QTextEdit();
    descBox_->setReadOnly(true);
    descBox_->setAcceptRichText(false);
    descBox_->setFixedSize(220, 48);
    descBox_->setFrameStyle(QFrame::NoFrame);
    descBox_->setFont(font);
    QPalette palette = descBox_->palette();
    // Paints the text area with the window's own background, so that the read-only box blends into
    // the frame.
    palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    descBox_->setPalette(palette);
    grid->addWidget(descBox_, 6, 0, 1, 2);
}

void QxPresets::retranslateUi()
{
    // The translation context is given as "Presets" here, whereas tr() elsewhere in the class
    // looks under the class name. The two sets of texts therefore live in different contexts of a
    // translation file.
    setWindowTitle(QCoreApplication::translate("Presets", "Presets"));
    saveButton_->setText(QCoreApplication::translate("Presets", "Save"));
    deleteButton_->setText(QCoreApplication::translate("Presets", "Delete"));
    importButton_->setText(QCoreApplication::translate("Presets", "Import"));
    exportButton_->setText(QCoreApplication::translate("Presets", "Export"));
}

void QxPresets::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void QxPresets::setupConnections()
{
    connect(list_, &QListWidget::itemClicked, this, &QxPresets::doPresetClicked);
    connect(list_, &QListWidget::itemEntered, this, &QxPresets::doPresetEntered);
    connect(saveButton_, &QPushButton::clicked, this, &QxPresets::doSavePreset);
    connect(deleteButton_, &QPushButton::clicked, this, &QxPresets::doDeletePreset);
    connect(importButton_, &QPushButton::clicked, this, &QxPresets::doImportPreset);
    connect(exportButton_, &QPushButton::clicked, this, &QxPresets::doExportPreset);
}

// Must run before createMenu, which adds these actions to the menu. The constructor calls neither;
// until createMenu has run, popupPresetMenu does nothing.
void QxPresets::createActions()
{
    saveAction_ = new QAction(tr("Save..."), this);
    deleteAction_ = new QAction(tr("Delete..."), this);
    importAction_ = new QAction(tr("Import..."), this);
    exportAction_ = new QAction(tr("Export..."), this);
    connect(saveAction_, &QAction::triggered, this, &QxPresets::doSavePreset);
    connect(deleteAction_, &QAction::triggered, this, &QxPresets::doDeletePreset);
    connect(importAction_, &QAction::triggered, this, &QxPresets::doImportPreset);
    connect(exportAction_, &QAction::triggered, this, &QxPresets::doExportPreset);
}

void QxPresets::createMenu()
{
    menu_ = new QMenu(this);
    menu_->addAction(saveAction_);
    menu_->addAction(deleteAction_);
    menu_->addSeparator();
    menu_->addAction(importAction_);
    menu_->addAction(exportAction_);
}

void QxPresets::popupPresetMenu()
{
    // The panel sets no anchor: without one the menu opens at the panel.
    if (!menu_)
        return;
    QWidget* anchor = menuAnchor_ ? menuAnchor_ : this;
    menu_->popup(anchor->mapToGlobal(anchor->rect().center()));
}

// Reads the files in name order, with a fresh reader for each, which adds its entries to this
// panel's list. A refused file counts as 0 and does not stop the others.
int QxPresets::readFolder(const QString& folder, const QString& pluginName)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.qpp")}, QDir::Files, QDir::Name);
    int total = 0;
    for (const QString& file : files) {
        // Noted even if the file is then refused; doImportPreset turns away files whose name is in
        // this list.
        fileNames_.append(file);
        PresetReader reader(pluginName, this);
        total += reader.readFile(dir.filePath(file));
    }
    return total;
}

int QxPresets::loadPresets(QString folder, QString pluginName)
{
    // Set before reading, so saving and importing have their target even when the folder holds no
    // presets yet.
    folder_ = folder;
    return readFolder(folder, pluginName);
}

int QxPresets::loadFactoryPresets(const QString& folder, const QString& pluginName)
{
    // An empty path must not reach QDir, which would take it as the current working directory.
    // folder_ is left alone, so new presets are not directed into the factory folder.
    return folder.isEmpty() ? 0 : readFolder(folder, pluginName);
}

int QxPresets::loadInstalledPresets(const QString& pluginName)
{
    // Factory presets are read first and so stand above the user's own in the list. The second
    // call then makes the user folder the target for new files.
    const int factory = loadFactoryPresets(qxpresetfolders::factoryFolder(), pluginName);
    return factory + loadPresets(qxpresetfolders::userFolder(), pluginName);
}

// Gives null when there is no current row or when the row is not a preset entry; callers test for
// both at once.
PresetItem* QxPresets::currentPreset() const
{
    return dynamic_cast<PresetItem*>(list_->currentItem());
}

void QxPresets::doPresetEntered(QListWidgetItem* presetItem)
{
    auto* preset = dynamic_cast<PresetItem*>(presetItem);
    if (!preset)
        return;
    // The previously highlighted row is not remembered, so all rows get the normal colour before
    // this one is marked.
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setBackground(kEntryColour);
    preset->setBackground(kHoverColour);
    displayPresetInfo(preset);
    if (preset->getThumbPixmap() && thumbFrame_)
        thumbFrame_->setThumb(preset->getThumbPixmap());
}

void QxPresets::doPresetClicked(QListWidgetItem* presetItem)
{
    if (!presetItem)
        return;
    if (link_)
        link_->applyPreset(presetItem);
    // The button follows the list's current row, the one doDeletePreset will act on, rather than
    // the item passed in.
    PresetItem* current = currentPreset();
    deleteButton_->setEnabled(current && current->isModifiable());
}

void QxPresets::displayPresetInfo(PresetItem* preset)
{
    infoValues_[0]->setText(preset->name());
    infoValues_[1]->setText(preset->author());
    infoValues_[2]->setText(preset->camera());
    infoValues_[3]->setText(preset->iso());
    infoValues_[4]->setText(preset->imageType());
    descBox_->setPlainText(preset->description());
}

void QxPresets::clearInfoBox()
{
    for (QLabel* value : infoValues_)
        value->clear();
    descBox_->clear();
}

void QxPresets::keyReleaseEvent(QKeyEvent* event)
{
    // Works on the row that is current when the key is released, treating it as hovered and then
    // clicked, so moving through the list with the arrow keys applies each preset reached this
    // way.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (QListWidgetItem* current = list_->currentItem()) {
            doPresetEntered(current);
            doPresetClicked(current);
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void QxPresets::keyPressEvent(QKeyEvent* event)
{
    // Tests the focus of the panel itself, not of its children. The event stays accepted, so a key
    // press passed up from the list or a button ends here and does not travel on to the dialog.
    if (!hasFocus())
        return; // dropped
    if (event->key() == Qt::Key_Return) {
        if (QListWidgetItem* current = list_->currentItem())
            doPresetClicked(current);
        return;
    }
    QWidget::keyPressEvent(event);
}

void QxPresets::doSavePreset()
{
    // Each pass opens a new, empty dialog. An empty or predefined name starts another pass;
    // cancelling, declining to overwrite or completing the save leaves the method.
    for (;;) {
        QxSavePresetDialog dialog;
        // The dialog's handling of the space key is switched off while a name is being typed and
        // must be switched on again before any return.
        if (link_)
            link_->setHandleSpaceKey(false);
        const int result = runSaveDialog_(dialog);
        if (link_)
            link_->setHandleSpaceKey(true);
        if (result != QDialog::Accepted)
            return;

        // Trims the ends and reduces inner runs of white space to one space, so "  Low   ISO " is
        // compared and stored as "Low ISO".
        const QString name = dialog.nameText().simplified();
        if (name.isEmpty()) {
            qxprompt::tell(tr("<p>The preset name is empty. Please enter a preset name."));
            continue;
        }

        // Stays -1 when no entry has this name, and the new preset is then appended.
        int position = -1;
        bool predefined = false;
        for (int i = 0; i < list_->count(); ++i) {
            auto* entry = dynamic_cast<PresetItem*>(list_->item(i));
            if (!entry || entry->name() != name)
                continue;
            if (!entry->isModifiable()) {
                predefined = true;
                break;
            }
            if (!qxprompt::confirm(tr("<p>The preset name already exists. Do you want to overwrite it?"),
                                   QMessageBox::Yes))
                return;
            // The old entry is hidden, not removed. The new one is inserted at the same index and
            // pushes it down: with the old entry in row 4, the new one takes row 4 and the hidden
            // one moves to 5. A later save under this name therefore meets the new entry first.
            list_->setRowHidden(i, true);
            list_->removeItemWidget(entry);
            position = i;
            break;
        }
        if (predefined) {
            qxprompt::tell(tr("<p>The preset name you entered is a predefined preset. Please use another name."));
            continue;
        }

        // Created without a list, so that it can be placed at a chosen row; the list owns it once
        // inserted.
        auto* preset = new PresetItem(nullptr, PresetItem::kType);
        if (position >= 0)
            list_->insertItem(position, preset);
        else
            list_->addItem(preset);
        preset->setText(name);
        preset->setName(name);
        preset->setCreateDate(QDate::currentDate().toString(Qt::ISODate));
        preset->setModifiable(true);
        preset->setMyRating(1);
        preset->setRating(1);
        preset->setCategory(QStringLiteral("MyQuillex"));
        preset->setDataFromDlg(&dialog);

        // A copy, so the changes below do not reach the dialog's parameters. Without a link the
        // default values are saved.
        piParam params = link_ ? *link_->getParamsPtr() : qxparam::defaults();
        // Zero marks absolute values: updatePresets converts only entries where this is not zero.
        // The conversion to relative values needs the noise profile from the link, so without one
        // the preset stays absolute.
        params.RMD = 0;
        if (dialog.presetMode() != 0 && link_) {
            piParam relative;
            QxImProc::piParamAbs2Relative(&params, &relative, link_->getNoiseProfile());
            params = relative;
        }
        preset->setParams(&params);

        const QString path = folder_ + QDir::separator() + fileBaseName(name) + QStringLiteral(".qpp");
        preset->setFileName(path);
        QDir().mkpath(folder_);
        PresetWriter writer(this);
        if (!writer.writeXmlFile(path, preset))
            qxprompt::tell(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset."));
        // Shows the new preset's details and highlights it, as if the pointer had moved onto it.
        doPresetEntered(preset);
        return;
    }
}

void QxPresets::removeEntriesOf(const QString& path)
{
    // Runs from the end because taking a row moves the later ones up. The thumbnail is deleted
    // first, since its pointer is reached through the entry.
    for (int i = list_->count() - 1; i >= 0; --i) {
        auto* entry = dynamic_cast<PresetItem*>(list_->item(i));
        if (entry && entry->fileName() == path) {
            delete entry->getThumbPixmap();
            delete list_->takeItem(i);
        }
    }
}

void QxPresets::doImportPreset()
{
    qxprompt::FileRequest request;
    request.kind = qxprompt::FileDialog::Open;
    request.caption = QStringLiteral("Open Preset File");
    request.dir = QDir::homePath();
    request.filter = QStringLiteral("*.qpp");
    const QString source = qxprompt::fileName(request);
    const QString name = QFileInfo(source).fileName();
    // Covers names seen when the folders were loaded. Files imported since then are not in this
    // list and reach the replace question further down instead.
    if (!name.isEmpty() && fileNames_.contains(name)) {
        qxprompt::tell(tr("<p>The preset file already exists."));
        return;
    }
    if (source.isEmpty())
        return;

    // The bytes are read once: the presets are taken from exactly what is
    // copied, and the copy is what the entries point at, so deleting an
    // imported preset never touches the user's original.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        PresetReader::reportReadError(source, in.errorString());
        return;
    }
    // One byte above the limit is enough to tell an oversized file: 1048577 bytes can only come
    // from a file that is too large, and no more than that is held in memory.
    const QByteArray bytes = in.read(PresetReader::kMaxFileBytes + 1);
    in.close();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    PresetReader reader(QString::fromLatin1(kPluginName), this);
    // The entries stay with the reader, so the list does not change until the copy has been
    // written successfully.
    reader.setKeepEntries(true);
    reader.readDevice(&buffer, source);
    if (!reader.lastError().isEmpty())
        return;

    const QString target = folder_ + QDir::separator() + name;
    if (QFileInfo::exists(target)) {
        if (!qxprompt::confirm(tr("<p>A preset file of this name has been imported before. Do you want to replace it?"),
                               QMessageBox::No))
            return;
    }
    QDir().mkpath(folder_);
    QSaveFile out(target);
    // The conditions run in order and stop at the first failure. Unless commit succeeds, an
    // existing target file keeps its old content.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        PresetWriter::reportWriteError(target, out.errorString());
        return;
    }
    // Must come before the loop: the new entries get the same file name and would be removed along
    // with the old ones.
    removeEntriesOf(target);
    for (PresetItem* preset : reader.takeEntries()) {
        preset->setFileName(target);
        list_->addItem(preset);
    }
}

void QxPresets::doImportFromInternet()
{
    std::fprintf(stdout, "Presets::doImportFromInternet called\n");
    std::fflush(stdout);
}

void QxPresets::doToggle()
{
    std::fprintf(stdout, "Presets::doToggle called\n");
    std::fflush(stdout);
}

void QxPresets::doExportPreset()
{
    PresetItem* current = currentPreset();
    if (!current)
        return;
    qxprompt::FileRequest request;
    request.kind = qxprompt::FileDialog::Save;
    request.caption = tr("Save File");
    request.dir = QDir::homePath();
    request.filter = tr("Quillex Preset files (*.qpp)");
    QString path = qxprompt::fileName(request);
    if (path.isEmpty())
        return;
    // "soft" becomes "soft.qpp", while "soft.qpp" is kept as it is.
    if (!path.endsWith(QStringLiteral(".qpp")))
        path += QStringLiteral(".qpp");
    PresetWriter writer(this);
    writer.writeXmlFile(path, current);
}

void QxPresets::doDeletePreset()
{
    std::fprintf(stdout, "Presets::doDeletePreset called\n");
    std::fflush(stdout);
    PresetItem* current = currentPreset();
    if (!current)
        return;
    if (!current->isModifiable()) {
        qxprompt::tell(tr("<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."));
        return;
    }
    // The file goes first, so that a failure leaves the entry visible and usable.
    if (!QFile::remove(current->fileName())) {
        qxprompt::tell(tr("<h3>Delete Preset Failed</h3><p>Failed to delete the file."));
        return;
    }
    // The entry stays in the list as a hidden row, so its pointer remains valid and its thumbnail
    // is freed with the others in the destructor.
    list_->setRowHidden(list_->row(current), true);
    list_->removeItemWidget(current);
    deleteButton_->setEnabled(false);
    clearInfoBox();
}

void QxPresets::updatePresets(bool showProgress)
{
    if (!imageData_)
        return;
    const QSize size = imageData_->getImageSize();
    // The larger of the two whole-number ratios, at least 1. For a 6000 x 4000 image, 6000 / 240 =
    // 25 and 4000 / 180 = 22 give 25.
    const int decimation = std::max({1, size.width() / kThumbWidth, size.height() / kThumbHeight});
    int taken = decimation;
    std::unique_ptr<QImage> work(imageData_->getImageForThumbnail(kThumbWidth, kThumbHeight, 1, taken));
    const int width = work->width();
    const int height = work->height();
    const bool wide = imageData_->getImageType() == 3;
    // Three channels of two bytes each make 6 bytes per pixel; the 8-bit rows are rounded up to an
    // even length, so 241 pixels take 724 bytes rather than 723, and 240 pixels take exactly 720.
    const int rowBytes = wide ? 6 * width : (3 * width + 1) & ~1;
    // The input is converted once and used for every preset; only the output is written anew each
    // time.
    std::vector<unsigned char> in(size_t(rowBytes) * height), out(in.size());
    if (wide)
        argb32QImageToRgb16(width, height, work->constBits(), int(work->bytesPerLine()), in.data(), rowBytes);
    else
        argb32QImageToRgb8(width, height, work->constBits(), int(work->bytesPerLine()), in.data(), rowBytes);

    const int count = list_->count();
    for (int i = 0; i < count; ++i) {
        auto* preset = dynamic_cast<PresetItem*>(list_->item(i));
        // Entries that already have a thumbnail are skipped, so a repeated call renders only those
        // added since.
        if (!preset || preset->getThumbPixmap())
            continue;
        // Works on a copy: the preset keeps its relative values, which doPresetClicked later hands
        // on for conversion.
        piParam params = preset->params();
        // Thumbnails are rendered like previews, from absolute values.
        if (params.RMD != 0 && link_) {
            piParam absolute;
            QxImProc::piParamRelative2Abs(&params, &absolute, link_->getNoiseProfile());
            params = absolute;
        }
        // A preset whose processing fails shows the unprocessed centre, never
        // the result of the preset before it.
        QImage shown = work->copy();
        // Only a return value of 1 lets the output replace the copied image.
        if (imageData_->procThumbData(&params, in.data(), out.data(), width, height, rowBytes, decimation) == 1)
            hostRowsToQImage(wide ? 3 : 1, out.data(), rowBytes, shown);
        // The pixmap is released by the destructor or by removeEntriesOf, not here.
        preset->setThumbnail(new QPixmap(QPixmap::fromImage(shown).scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation)));
        preset->setToolTip(preset->description());
        if (showProgress && link_) {
            link_->setProgressMsgText(tr("Generating preset thumbnails ..."));
            link_->doProgressProc(i, count);
        }
    }
    if (showProgress) {
        // Skipped entries report no progress, so this final call brings the display to its end
        // even if the last rows needed no work.
        if (link_)
            link_->doProgressProc(count, count);
        emit preProcDone();
    }
}
