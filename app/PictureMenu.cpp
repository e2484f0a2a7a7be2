#include "app/PictureMenu.h"

#include "app/Gallery.h"
#include "app/PictureFile.h"
#include "app/VectorFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QSpinBox>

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
    if (source.Painted == nullptr) {
        if (error != nullptr) {
            *error = QObject::tr("only a finished picture of a surface can be written as vectors");
        }
        return false;
    }
    return SaveVectorFile(*source.Painted, path, error);
}

} // namespace

const std::array<TPictureFormat, 4> PictureFormats{{
    {"PNG image (*.png)", "png", false, WriteRaster},
    {"BMP image (*.bmp)", "bmp", false, WriteRaster},
    {"SVG drawing (*.svg)", "svg", true, WriteVector},
    {"PDF document (*.pdf)", "pdf", true, WriteVector},
}};

const std::array<TStyleChoice, 3> StyleChoices{{
    {"StyleClassicAction", "Classic", TPictureStyle::Classic, TPaintOrder::Classic},
    {"StyleDepthAction", "Classic in depth order", TPictureStyle::Classic, TPaintOrder::Depth},
    {"StyleShadedAction", "Shaded", TPictureStyle::Shaded, TPaintOrder::Classic},
}};

const std::array<TMeshFileFormat, 3> MeshFileFormats{{
    {"STL mesh (*.stl)", "stl", TMeshFormat::StlBinary},
    {"OBJ mesh (*.obj)", "obj", TMeshFormat::Obj},
    {"PLY mesh (*.ply)", "ply", TMeshFormat::Ply},
}};

void AddExampleActions(QMenu* menu) {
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

TMeshChoice TMeshDialog::Choice() const {
    return {nodalPoints_->value(), closed_->isChecked()};
}

} // namespace zeroset
