import QtQuick
import QtQuick.Controls
import Varnette

ApplicationWindow {
    id: root
    width: 1100
    height: 760
    visible: true
    color: Theme.background

    Component.onCompleted: {
        VarnetteApp.startupTask()
        root.requestActivate()
    }

    ListView {
        anchors.fill: parent
        model: VarnetteApp.articles
        clip: true
        delegate: ItemDelegate {
            required property string title
            required property string url
            width: ListView.view.width
            text: title.length > 0 ? title : url
            palette.buttonText: Theme.text
        }
        Label {
            anchors.centerIn: parent
            visible: parent.count === 0
            text: "还没有文章"
            color: Theme.secondaryText
        }
    }
}
