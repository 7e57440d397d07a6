import QtQuick
import Varnette

// A small spinner in the theme's tone: eight dots fading around a circle.
Item {
    id: root
    property bool running: true

    implicitWidth: 20
    implicitHeight: 20
    visible: running
    Accessible.role: Accessible.Indicator
    Accessible.name: "处理中"

    Repeater {
        model: 8
        delegate: Rectangle {
            required property int index
            readonly property real size: parent ? parent.width : 20
            width: size / 5
            height: width
            radius: width / 2
            color: Theme.secondaryLabel
            opacity: 0.25 + 0.75 * index / 7
            x: (size - width) / 2 * (1 + Math.cos(index * Math.PI / 4))
            y: (size - height) / 2 * (1 + Math.sin(index * Math.PI / 4))
        }
    }
    RotationAnimator on rotation {
        running: root.running && root.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
