module krasio.example/demo

go 1.19
