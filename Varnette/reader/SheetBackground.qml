import QtQuick
import Varnette

// The card behind the reader's sheets and alerts.
Rectangle {
    color: Theme.elevated
    radius: Theme.radiusLarge
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.separator
}
