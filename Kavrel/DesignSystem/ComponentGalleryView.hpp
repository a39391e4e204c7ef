#pragma once

#include <QWidget>

namespace kavrel {

class KavrelCheckbox;
class KavrelModalModifier;
class KavrelTextField;
class V7PillToggle;
class V7Segmented;

/// The developer gallery of the design system: three 350-point columns of sample content built
/// only from the shared controls, and a sample dialog ("Opname beëindigen"). Nothing in it acts
/// beyond the gallery itself. `modalOpen` opens the dialog when the gallery appears; half a
/// second after that the window titled "Kavrey" (else the first window) is sized to 1170 × 900
/// and centred.
class ComponentGalleryView final : public QWidget {
    Q_OBJECT
public:
    explicit ComponentGalleryView(bool modalOpen, QWidget* parent = nullptr);

    KavrelModalModifier* sampleDialog() const { return dialog_; }
    V7Segmented* segmented() const { return segmented_; }
    KavrelCheckbox* checkbox() const { return checkbox_; }
    KavrelTextField* field() const { return field_; }
    /// The pill toggle of the chip row, on while the appearance is dark.
    V7PillToggle* appearanceToggle() const { return appearanceToggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* demoMirrorA();
    QWidget* demoMirrorB();
    QWidget* variants();
    void placeWindow();

    bool modalOpen_;
    KavrelModalModifier* dialog_ = nullptr;
    V7Segmented* segmented_ = nullptr;
    KavrelCheckbox* checkbox_ = nullptr;
    KavrelTextField* field_ = nullptr;
    V7PillToggle* appearanceToggle_ = nullptr;
};

}  // namespace kavrel
