import QtQuick
import QtQuick.Controls
import Varnette

// The window's content: the library in the layout that fits the width. The controller sits
// outside the rebuilt layout, so filter, keyword and selection survive a switch; a pushed
// reader does not.
Item {
    id: root
    property Store store: VarnetteApp.store
    property AppModel appModel: VarnetteApp.appModel
    readonly property LibraryController controller: library
    readonly property LayoutClass layoutClass: layoutClass
    // The stack the reader is pushed onto, in whichever layout is shown.
    property StackView stack: null
    // The library column was (re)built: work that runs "when the column appears" starts here.
    signal libraryColumnShown(Item column)

    objectName: "articleListView"

    LibraryController {
        id: library
        store: root.store
        appModel: root.appModel
        // The application keeps the sorted list of its store already.
        allArticles: root.store === VarnetteApp.store ? VarnetteApp.articles : null
    }

    LayoutClass {
        id: layoutClass
        width: root.width
    }

    // Built only once a width is known, and anew on each settled switch.
    Loader {
        id: layout
        anchors.fill: parent
    }

    function buildLayout() {
        if (!layoutClass.known)
            return
        root.stack = null
        layout.setSource(layoutClass.regular ? "LibrarySplitLayout.qml" : "LibraryStackLayout.qml",
                         {controller: library, host: root})
    }

    Connections {
        target: layoutClass
        function onKnownChanged() { root.buildLayout() }
        function onRegularChanged() { root.buildLayout() }
    }
    Component.onCompleted: root.buildLayout()
}
