import QtQuick
import QtQuick.Controls
import Varnette

// The settings sheet, opened from the library's toolbar.
Dialog {
    id: root
    objectName: "settingsSheet"
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(540, parent ? parent.width : 540)
    height: Math.min(620, parent ? parent.height : 620)
    title: "设置"
    standardButtons: Dialog.Close
}
