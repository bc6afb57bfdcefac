module drelocrypt.org/drelocrypt

go 1.19
