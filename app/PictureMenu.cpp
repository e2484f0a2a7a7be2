#include "app/PictureMenu.h"

#include "app/PictureFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

namespace zeroset {

namespace {

// The raster formats: the picture's own bytes through the image writers,
// which pick PNG or BMP by the name's suffix.
bool WriteRaster(const TPictureSource& source, const QString& path, QString* error) {
    return SavePicture(source.Picture, path, error);
}

} // namespace

const std::array<TPictureFormat, 2> PictureFormats{{
    {"PNG image (*.png)", "png", WriteRaster},
    {"BMP image (*.bmp)", "bmp", WriteRaster},
}};

const std::array<TMeshFileFormat, 3> MeshFileFormats{{
    {"STL mesh (*.stl)", "stl", TMeshFormat::StlBinary},
    {"OBJ mesh (*.obj)", "obj", TMeshFormat::Obj},
    {"PLY mesh (*.ply)", "ply", TMeshFormat::Ply},
}};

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
