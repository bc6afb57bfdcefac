module drelocrypt.org/crossrunner

go 1.19

require drelocrypt.org/drelocrypt v0.0.0

replace drelocrypt.org/drelocrypt => ../../../../bindings/go
