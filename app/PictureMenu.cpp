/*
 * Holds the tables behind the picture menu and the two small dialogs it opens. The format rows
 * pair a file suffix with a writer, so a caller picks a row and calls its Write without knowing
 * which kind of file results. The style rows pair a menu text with the style and paint order of a
 * job. Each dialog is filled from a proposed choice and read back through Choice(). In the section
 * dialog the number field holds the value that counts, and the slider only mirrors it.
 */
#include "app/PictureMenu.h"

#include "app/Gallery.h"
#include "app/PictureFile.h"
#include "app/VectorFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

namespace zeroset {

namespace {

// The raster formats: the picture's own bytes through the image writers,
// which pick PNG or BMP by the name's suffix.
bool WriteRaster(const TPictureSource& source, const QString& path, QString* error) {
    return SavePicture(source.Picture, path, error);
}

// The vector formats: the painted triangles, which SaveVectorFile writes as
// SVG or PDF by the name's suffix.
bool WriteVector(const TPictureSource& source, const QString& path, QString* error) {
    // Painted is dereferenced below, so a picture without a paint list ends here with a reason.
    if (source.Painted == nullptr) {
        if (error != nullptr) {
            *error = QObject::tr("only a finished picture of a surface can be written as vectors");
        }
        return false;
    }
    return SaveVectorFile(*source.Painted, path, error);
}

} // namespace

// The first row is the fallback of FormatOfFilter and ChooseFormat, so PNG is what a name and
// filter that match nothing get. The name "a" with the BMP filter becomes "a.bmp".
const std::array<TPictureFormat, 4> PictureFormats{{
    {"PNG image (*.png)", "png", false, WriteRaster},
    {"BMP image (*.bmp)", "bmp", false, WriteRaster},
    {"SVG drawing (*.svg)", "svg", true, WriteVector},
    {"PDF document (*.pdf)", "pdf", true, WriteVector},
}};

// The first two rows share a style and differ only in paint order, so the style alone doesn't
// identify a row. StyleMenuChoices takes these rows by index.
const std::array<TStyleChoice, 3> StyleChoices{{
    {"StyleClassicAction", "Classic", TPictureStyle::Classic, TPaintOrder::Classic},
    {"StyleDepthAction", "Classic in depth order", TPictureStyle::Classic, TPaintOrder::Depth},
    {"StyleShadedAction", "Shaded", TPictureStyle::Shaded, TPaintOrder::Classic},
}};

const TStyleChoice TracedChoice{"StyleTracedAction", "Traced", TPictureStyle::Traced,
                                TPaintOrder::Classic};
const TStyleChoice SectionChoice{"StyleSectionAction", "Section\u2026", TPictureStyle::Section,
                                 TPaintOrder::Classic};

// The pointers lead to constants of namespace scope and stay valid after the call. A style added
// above must also be listed here.
std::array<const TStyleChoice*, 5> StyleMenuChoices() {
    return {&StyleChoices[0], &StyleChoices[1], &StyleChoices[2], &TracedChoice, &SectionChoice};
}

const std::array<TMeshFileFormat, 3> MeshFileFormats{{
    {"STL mesh (*.stl)", "stl", TMeshFormat::StlBinary},
    {"OBJ mesh (*.obj)", "obj", TMeshFormat::Obj},
    {"PLY mesh (*.ply)", "ply", TMeshFormat::Ply},
}};

void AddExampleActions(QMenu* menu) {
    // A QMenu doesn't show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
    const std::span<const TExample> examples = Examples();
    for (std::size_t n = 0; n < examples.size(); ++n) {
        QAction* action = menu->addAction(QString::fromUtf8(examples[n].Title));
        action->setObjectName(QStringLiteral("Example_") + QString::fromUtf8(examples[n].Name));
        // The name is what --example takes, for whoever wants it again from
        // the command line.
        action->setToolTip(QStringLiteral("%1\n--example %2")
                               .arg(QString::fromUtf8(examples[n].Description),
                                    QString::fromUtf8(examples[n].Name)));
        action->setData(static_cast<int>(n));
    }
}

TMeshDialog::TMeshDialog(const TMeshChoice& proposed, QWidget* parent) : QDialog(parent) {
    setObjectName("MeshDialog");
    setWindowTitle(tr("Save mesh"));
    nodalPoints_ = new QSpinBox(this);
    nodalPoints_->setObjectName("NodalPointsBox");
    // The range is set before the value because a spin box clamps to its current range: Qt's
    // default stops at 99, and a proposed 1 shows as 2.
    nodalPoints_->setRange(2, MaxMeshNodalPoints);
    nodalPoints_->setValue(proposed.NodalPoints);
    closed_ = new QCheckBox(tr("Closed solid (capped at the box)"), this);
    closed_->setObjectName("ClosedBox");
    closed_->setChecked(proposed.Closed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("No of Nodal Points"), nodalPoints_);
    layout->addRow(closed_);
    layout->addRow(buttons);
}

// Reads the widgets as they stand, whether the dialog was accepted or cancelled.
TMeshChoice TMeshDialog::Choice() const {
    return {nodalPoints_->value(), closed_->isChecked()};
}

namespace {

// The slider's steps along the box.
constexpr int SectionSteps = 1000;

} // namespace

TSectionDialog::TSectionDialog(const TSectionPlane& proposed, const TSectionBox& box,
                               QWidget* parent)
    : QDialog(parent), box_(box) {
    setWindowTitle(tr("Section"));
    axis_ = new QComboBox(this);
    axis_->setObjectName("SectionAxisBox");
    // The item order must follow the values of TSectionAxis and the order of box_, since the index
    // is used as both.
    axis_->addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    axis_->setCurrentIndex(static_cast<int>(proposed.Axis));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("SectionSlider");
    slider_->setRange(0, SectionSteps);
    value_ = new QDoubleSpinBox(this);
    value_->setObjectName("SectionValueBox");
    // Set before any range or value, because the field rounds those to its decimals.
    value_->setDecimals(6);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Plane across"), axis_);
    layout->addRow(tr("along the box"), slider_);
    layout->addRow(tr("at"), value_);
    layout->addRow(buttons);
    // The range has to be in place before the proposed value, which would otherwise be clamped to
    // the field's default range. The signals are connected last, so the slider is set by hand
    // here.
    AxisChosen();
    value_->setValue(proposed.Value);
    ValueTyped(value_->value());
    connect(axis_, &QComboBox::currentIndexChanged, this, &TSectionDialog::AxisChosen);
    connect(slider_, &QSlider::valueChanged, this, &TSectionDialog::SliderMoved);
    connect(value_, &QDoubleSpinBox::valueChanged, this, &TSectionDialog::ValueTyped);
}

TSectionPlane TSectionDialog::Choice() const {
    return {static_cast<TSectionAxis>(axis_->currentIndex()), value_->value()};
}

void TSectionDialog::AxisChosen() {
    const auto [lower, upper] = box_[static_cast<std::size_t>(axis_->currentIndex())];
    // The field keeps its value when it lies on the new axis's range, and
    // takes the middle of the box otherwise.
    const double kept = value_->value();
    // The old value is read before this point because setRange may clamp it. With signals blocked
    // the field doesn't report the passing values, so ValueTyped is called directly at the end. On
    // a box from 1 to 3, a kept 0 becomes 2.
    const QSignalBlocker quiet(value_);
    value_->setRange(std::min(lower, upper), std::max(lower, upper));
    value_->setSingleStep((upper - lower) / 100.0);
    value_->setValue(kept >= lower && kept <= upper ? kept : lower + (upper - lower) / 2.0);
    ValueTyped(value_->value());
}

void TSectionDialog::SliderMoved(int position) {
    const auto [lower, upper] = box_[static_cast<std::size_t>(axis_->currentIndex())];
    // Without the block the field's change would come back through ValueTyped and set the slider
    // during its own move. On a box from -2 to 2, position 250 gives -2 + 4 * 250 / 1000 = -1.
    const QSignalBlocker quiet(value_);
    value_->setValue(lower + (upper - lower) * position / SectionSteps);
}

void TSectionDialog::ValueTyped(double value) {
    const auto [lower, upper] = box_[static_cast<std::size_t>(axis_->currentIndex())];
    // The block keeps a typed value exact: otherwise SliderMoved would replace it with the nearest
    // of the slider's steps.
    const QSignalBlocker quiet(slider_);
    // On a box from -2 to 2, 0.5 gives 2.5 / 4 * 1000 = 625. A box of no width puts the slider at
    // 0 instead of dividing by zero.
    slider_->setValue(upper > lower ? static_cast<int>(std::lround((value - lower) /
                                                                   (upper - lower) * SectionSteps))
                                    : 0);
}

} // namespace zeroset
