mod bindings/php/drelocrypt.ini
