/* Corvenna's default skin: a Qt style sheet applied to the main window.
   Soft grey surfaces, a teal accent, and the window's own fonts (which a style sheet would
   otherwise drop for its controls): Arial 9 pt bold, the buttons 11.25 pt. */

QWidget {
    font-family: "Arial";
    font-size: 9pt;
    font-weight: bold;
}

QGroupBox {
    border: 1px solid #b9c2ca;
    border-radius: 4px;
    margin-top: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 4px;
    color: #2f3a44;
}
QPushButton {
    font-size: 11.25pt;
    color: palette(button-text);
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfefe, stop:1 #e3e8ec);
    border: 1px solid #9aa6b1;
    border-radius: 4px;
    padding: 2px 8px;
}
QPushButton:hover {
    border-color: #1f7a70;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d7eeea);
}
QPushButton:pressed {
    background-color: #c4e4df;
}
QPushButton:focus {
    border: 1px solid #1f7a70;
}
QLineEdit {
    background: white;
    border: 1px solid #9aa6b1;
    border-radius: 3px;
    padding: 1px 4px;
    selection-background-color: #1f7a70;
}
QLineEdit:focus {
    border: 1px solid #1f7a70;
}
