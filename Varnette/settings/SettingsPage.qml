import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The sheet's form for one presentation: a fresh controller, so every opening starts anew.
ScrollView {
    id: root
    // The sheet fills a window narrower than the regular layout.
    readonly property bool compact: Window.width < 700
    readonly property SettingsController controller: settings

    contentWidth: availableWidth
    clip: true

    SettingsController {
        id: settings
        objectName: "settingsController"
        model: VarnetteApp.appModel
        context: VarnetteApp.store
    }

    // A control reached by Tab is scrolled into view.
    KeepFocusVisible {
        flickable: root.contentItem as Flickable
    }

    // Made when the sheet comes up: at most one refresh for a binding not yet under way.
    Component.onCompleted: settings.startBindingIfNeeded()

    ColumnLayout {
        width: root.availableWidth
        spacing: 26

        Item { Layout.preferredHeight: 0 }
        VaultSection {
            controller: settings
            Layout.leftMargin: root.compact ? 16 : 20
            Layout.rightMargin: root.compact ? 16 : 20
        }
        ClipboardSection {
            controller: settings
            Layout.leftMargin: root.compact ? 16 : 20
            Layout.rightMargin: root.compact ? 16 : 20
        }
        BindingSection {
            controller: settings
            Layout.leftMargin: root.compact ? 16 : 20
            Layout.rightMargin: root.compact ? 16 : 20
        }
        AppearanceSection {
            Layout.leftMargin: root.compact ? 16 : 20
            Layout.rightMargin: root.compact ? 16 : 20
        }
        AboutSection {
            controller: settings
            Layout.leftMargin: root.compact ? 16 : 20
            Layout.rightMargin: root.compact ? 16 : 20
        }
        Item { Layout.preferredHeight: 8 }
    }
}
