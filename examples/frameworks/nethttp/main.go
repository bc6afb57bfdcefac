package main

import (
	"fmt"
	"log"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"time"
)

// Run from this folder: go run . (PORT, default 8081; PARTNER_NOW=<Unix
// seconds> sets the partner's clock). Listens on 127.0.0.1 only.
func main() {
	examples := filepath.Join("..", "..")
	c := Config{
		ShopKeyDir:     filepath.Join(examples, "keys"),
		PartnerKeyDirs: []string{filepath.Join(examples, "keys"), filepath.Join(examples, "handoff", "keys", "previous")},
	}
	if now := os.Getenv("PARTNER_NOW"); now != "" {
		seconds, err := strconv.ParseInt(now, 10, 64)
		if err != nil {
			log.Fatalf("PARTNER_NOW: %v", err)
		}
		c.Now = func() time.Time { return time.Unix(seconds, 0) }
	}
	port := os.Getenv("PORT")
	if port == "" {
		port = "8081"
	}
	addr := "127.0.0.1:" + port
	fmt.Printf("shop on http://%s/\n", addr)
	server := &http.Server{Addr: addr, Handler: NewApp(c), ReadHeaderTimeout: 10 * time.Second}
	log.Fatal(server.ListenAndServe())
}
