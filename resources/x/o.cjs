/* Corvenna's default skin: a Qt style sheet applied to the main window.
   Soft surfaces with a light edge, and the window's own fonts (which a style sheet would
   otherwise drop for its controls): Arial 9 pt bold, the buttons 11.25 pt. Every colour is one
   of the desktop's palette, so that the window reads as well on a dark desktop as on a light
   one: the fields take the desktop's field colours (white on a light desktop). */

QWidget {
    font-family: "Arial";
    font-size: 9pt;
    font-weight: bold;
}

QGroupBox {
    border: 1px solid palette(mid);
    border-radius: 4px;
    margin-top: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 4px;
    color: palette(window-text);
}
QPushButton {
    font-size: 11.25pt;
    color: palette(button-text);
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 palette(light), stop:1 palette(button));
    border: 1px solid palette(dark);
    border-radius: 4px;
    padding: 2px 8px;
}
QPushButton:hover {
    border-color: palette(highlight);
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 palette(light), stop:1 palette(midlight));
}
QPushButton:pressed {
    background-color: palette(midlight);
}
QPushButton:focus {
    border: 1px solid palette(highlight);
}
QLineEdit {
    background: palette(base);
    color: palette(text);
    border: 1px solid palette(dark);
    border-radius: 3px;
    padding: 1px 4px;
    selection-background-color: palette(highlight);
    selection-color: palette(highlighted-text);
}
QLineEdit:focus {
    border: 1px solid palette(highlight);
}
