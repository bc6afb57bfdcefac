// The C# side of the cross-implementation matrix (tests/cross): one JSON
// request a line on standard input, one JSON answer a line on standard
// output ({"token"}, the decoded fields, or {"error": kind}).  Relative key
// directories are read from the working directory.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using System.Web.Script.Serialization;

namespace DreloCrypt.Cross
{
    public static class CrossRunner
    {
        public static int Main()
        {
            var json = new JavaScriptSerializer();
            var input = new StreamReader(Console.OpenStandardInput(), new UTF8Encoding(false));
            var output = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));
            string line;
            while ((line = input.ReadLine()) != null)
            {
                if (line.Trim().Length == 0) continue;
                object answer;
                try
                {
                    var request = (Dictionary<string, object>)json.DeserializeObject(line);
                    var outcome = Cases.Run((string)request["op"], request, "");
                    object error;
                    answer = outcome.TryGetValue("error", out error)
                        ? new Dictionary<string, object> { { "error", ((Dictionary<string, object>)error)["kind"] } }
                        : outcome;
                }
                catch (ArgumentException)
                {
                    answer = new Dictionary<string, object> { { "error", "argument" } };
                }
                output.WriteLine(json.Serialize(answer));
                output.Flush();
            }
            return 0;
        }
    }
}
